// docs/lsp.md's Emacs set-up as a user follows it: Debian's Emacs 28 (emacs-nox) with its
// elpa-eglot (1.9), the configuration read out of the doc itself and loaded as an init file,
// tvldebug on the PATH; emacs_session.el opens a script with a fault and reads its diagnostic
// through Flymake, a hover and a definition. Run by node itself, so that the skip's status 77
// (no Emacs or no eglot; a failure with CI=true) reaches ctest.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { requireEmacsWith, docElisp, runEmacs } = require('../support/emacs');

requireEmacsWith('eglot', 'elpa-eglot');
const BIN = process.env.TVL_BIN_DIR || path.join(__dirname, '..', '..', 'build', 'bin');

test('Emacs 28 with eglot marks a fault, hovers and finds a label with docs/lsp.md\'s configuration', { timeout: 90000 }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tvl-emacs-lsp-'));
  try {
    fs.writeFileSync(path.join(dir, 'SUB.TVL'), '; the sub script\nRETURN\n');
    const main = path.join(dir, 'MAIN.TVL');
    fs.writeFileSync(main, ':TOP\nGOTO  NOWHERE\nCALL SUB.TVL\nGOTO TOP\n');
    const config = path.join(dir, 'lsp-config.el');
    fs.writeFileSync(config, docElisp(path.join(__dirname, '..', '..'), 'lsp.md', '### Emacs (eglot)'));
    const r = runEmacs(dir, path.join(__dirname, 'emacs_session.el'), {
      PATH: `${BIN}:${process.env.PATH}`, TVL_EMACS_CONFIG: config, TVL_EMACS_SCRIPT: main,
    });
    assert.equal(r.failure, null, JSON.stringify(r));
    assert.equal(r.mode, 'tvl-mode');
    assert.equal(r.diagnostics.length, 1, JSON.stringify(r.diagnostics));
    const [line, column, type, text] = r.diagnostics[0];
    assert.deepEqual([line, column, type], [2, 6, 'eglot-error']);
    assert.match(text, /GOTO target NOWHERE: no label of this script defines it/);
    assert.match(r.hover, /CALL script/);
    assert.deepEqual(r.definition, ['MAIN.TVL', 1]);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
