// docs/dap.md's Neovim set-up as a user follows it: headless Neovim (Debian's 0.7.2) with
// nvim-dap 0.6.0 from ../shared/editor-clients beside the checkout, the Lua configuration
// read out of the doc itself, tvldebug on the PATH and a private emulator.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const cp = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { TVLDEBUG, startEmulator } = require('./support');

const ROOT = path.join(__dirname, '..', '..');
const NVIM_DAP = path.join(ROOT, '..', 'shared', 'editor-clients', 'nvim-dap');

// Without nvim-dap beside the checkout the test is skipped (ctest's SKIP_RETURN_CODE 77),
// except in CI (CI=true), where it must run and fails below.
if (!fs.existsSync(path.join(NVIM_DAP, 'lua', 'dap.lua')) && process.env.CI !== 'true') {
  console.log(`skip: no nvim-dap at ${NVIM_DAP} (../shared/editor-clients beside the checkout)`);
  process.exit(77);
}

// The ```lua block of the doc's Neovim section.
function docConfiguration() {
  const doc = fs.readFileSync(path.join(ROOT, 'docs', 'dap.md'), 'utf8');
  const section = doc.slice(doc.indexOf('### Neovim'));
  const block = /```lua\n([\s\S]*?)```/.exec(section);
  assert.ok(block, 'docs/dap.md has no lua block in its Neovim section');
  return block[1];
}

// Runs neovim_session.lua's `scenario` on `main` in headless Neovim: what it wrote.
function runNeovim(emu, main, scenario) {
  const config = path.join(emu.dir, 'dap-config.lua');
  fs.writeFileSync(config, docConfiguration());
  const resultFile = path.join(emu.dir, 'result.json');
  const home = path.join(emu.dir, 'home');
  fs.mkdirSync(home);
  const env = {
    ...process.env, HOME: home, XDG_CONFIG_HOME: home, XDG_DATA_HOME: home, XDG_CACHE_HOME: home, XDG_STATE_HOME: home,
    PATH: `${path.dirname(TVLDEBUG)}:${process.env.PATH}`, TALVANE_SOCKET: emu.socket,
    TVL_NVIM_CONFIG: config, TVL_NVIM_RESULT: resultFile, TVL_NVIM_SCRIPT: main, TVL_NVIM_SCENARIO: scenario,
  };
  const run = cp.spawnSync(process.env.NVIM || 'nvim', ['--headless', '-u', 'NONE', '-i', 'NONE', '-n',
    '--cmd', `set rtp+=${NVIM_DAP}`, '-c', `luafile ${path.join(__dirname, 'neovim_session.lua')}`],
  { env, cwd: emu.dir, timeout: 45000, encoding: 'utf8' });
  assert.ok(fs.existsSync(resultFile), `nvim wrote no result (status ${run.status}): ${run.stderr}${run.stdout}`);
  const r = JSON.parse(fs.readFileSync(resultFile, 'utf8'));
  assert.ok(!r.failure, `${r.failure}\n${JSON.stringify(r)}`);
  return r;
}

test('Neovim 0.7 with nvim-dap 0.6 debugs a script with docs/dap.md\'s configuration', { timeout: 60000 }, async () => {
  assert.ok(fs.existsSync(path.join(NVIM_DAP, 'lua', 'dap.lua')), `no nvim-dap at ${NVIM_DAP}`);
  const emu = await startEmulator();
  try {
    const main = emu.write('main.tvl', [
      'LET V5 = 0', ':LOOP', 'LET V5 = V5 + 1', 'IF V5 < 4', '   GOTO LOOP', 'ENDIF',
      'CALL sub.tvl', 'LET V6 = (1 / 0)', 'LET V5 = 9', 'STOP']);
    emu.write('sub.tvl', ['LET V7 = 1', 'LET V7 = 2', 'RETURN']);
    const r = runNeovim(emu, main, 'forward');
    assert.equal(r.filetype, 'tvl');
    assert.deepEqual(r.path.map(s => [s.reason, s.file, s.line]), [
      ['entry', 'main.tvl', 1],
      ['breakpoint', 'main.tvl', 3],     // the condition V5 = 3
      ['breakpoint', 'main.tvl', 7],
      ['step', 'sub.tvl', 1],            // step into the CALL
      ['step', 'sub.tvl', 2],            // over
      ['step', 'main.tvl', 8],           // out
      ['exception', 'main.tvl', 8],      // the failed line, where it failed
      ['step', 'main.tvl', 10],          // on from the line after it
    ]);
    assert.deepEqual(r.values, { V5: '3', let: 'OK', V1: '42', expression: '48', after: '9' });
    assert.deepEqual(r.outputs.filter(o => /^count/.test(o)), ['count 1\n', 'count 2\n', 'count 3\n']);
    assert.equal(r.exit_code, 0);
    const journal = emu.journal();
    assert.ok(journal.lastIndexOf('SET EXITS-DISABLED NO') > journal.lastIndexOf('SET EXITS-DISABLED YES'), journal);
  } finally {
    await emu.stop();
  }
});

test('nvim-dap 0.6 goes back in a run against its recording with docs/dap.md\'s second configuration', { timeout: 60000 }, async () => {
  assert.ok(fs.existsSync(path.join(NVIM_DAP, 'lua', 'dap.lua')), `no nvim-dap at ${NVIM_DAP}`);
  const emu = await startEmulator();
  try {
    const main = emu.write('loop.tvl', [
      "TRANSMIT 'HELLO USER.DEMO^m'", 'READHOST 0:0:5 V6', 'LET V5 = 0', ':LOOP', 'LET V5 = V5 + 1',
      'GOSUB DOUBLE', 'IF V5 < 4', '   GOTO LOOP', 'ENDIF', 'STOP', ':DOUBLE', 'LET V7 = V5 * 2', 'RETURN']);
    cp.execFileSync(TVLDEBUG, ['--test', '--record', main], { cwd: emu.dir, stdio: 'ignore' });
    const r = runNeovim(emu, main, 'history');
    assert.deepEqual(r.path.map(s => [s.reason, s.line, s.V5]), [
      ['entry', 1, ''],
      ['breakpoint', 5, '0'], ['breakpoint', 5, '1'], ['breakpoint', 5, '2'],
      ['breakpoint', 5, '1'],               // reverse_continue: the hit before
      ['step', 8, '1'],                     // step_back: the GOTO before it
      ['function breakpoint', 12, '2'],     // the label DOUBLE
      ['data breakpoint', 13, '2'],         // V7 set by the GOSUB
      ['entry', 1, ''],                     // restart: the replay from its start
    ]);
    assert.match(r.data_stop, /V7 changed from '2' to '4'/);
    assert.equal(r.exit_code, 0);
    assert.doesNotMatch(emu.journal(), /HELLO USER\.DEMO/);   // the session's own emulator served it
  } finally {
    await emu.stop();
  }
});
