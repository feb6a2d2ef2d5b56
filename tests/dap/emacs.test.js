// docs/dap.md's Emacs set-up as a user follows it: Debian's Emacs 28 (emacs-nox) with its
// elpa-dap-mode (0.7), the configuration read out of the doc itself and loaded as an init
// file, tvldebug on the PATH and a private emulator; the session driven by emacs_session.el
// through dap-mode's own commands and requests. Run by node itself, so that the skip's status
// 77 (no Emacs or no dap-mode; a failure with CI=true) reaches ctest.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { requireEmacsWith, docElisp, runEmacs } = require('../support/emacs');

// Before anything else, so that a machine without Emacs skips without the DAP client too.
requireEmacsWith('dap-mode', 'elpa-dap-mode');
const { TVLDEBUG, startEmulator } = require('./support');

test('Emacs 28 with dap-mode debugs a script with docs/dap.md\'s configuration', { timeout: 90000 }, async () => {
  const emu = await startEmulator();
  try {
    const main = emu.write('main.tvl', [
      'LET V5 = 0', ':LOOP', 'LET V5 = V5 + 1', 'IF V5 < 3', '   GOTO LOOP', 'ENDIF',
      "DISPLAY 'loop done'", 'CALL sub.tvl', 'LET V5 = 9', 'STOP']);
    emu.write('sub.tvl', ['LET V7 = 1', 'LET V7 = 2', 'RETURN']);
    const config = path.join(emu.dir, 'dap-config.el');
    fs.writeFileSync(config, docElisp(path.join(__dirname, '..', '..'), 'dap.md', '### Emacs 28 (dap-mode)'));
    const r = runEmacs(emu.dir, path.join(__dirname, 'emacs_session.el'), {
      PATH: `${path.dirname(TVLDEBUG)}:${process.env.PATH}`, TALVANE_SOCKET: emu.socket,
      TVL_EMACS_CONFIG: config, TVL_EMACS_SCRIPT: main,
    });
    assert.equal(r.failure, null, JSON.stringify(r));
    assert.equal(r.mode, 'tvl-mode');
    assert.deepEqual(r.path, [
      ['entry', 'main.tvl', 1],
      ['breakpoint', 'main.tvl', 8],
      ['step', 'sub.tvl', 1],            // into the CALL
      ['step', 'sub.tvl', 2],
    ]);
    assert.equal(r.scope, 'Variables');
    assert.deepEqual(r.variable, ['V5', '3']);
    assert.deepEqual([r.let, r.expression], ['OK', '48']);
    assert.match(r.output, /^loop done\n[\s\S]*the script ended\n$/);
    const journal = emu.journal();
    assert.ok(journal.lastIndexOf('SET EXITS-DISABLED NO') > journal.lastIndexOf('SET EXITS-DISABLED YES'), journal);
  } finally {
    await emu.stop();
  }
});
