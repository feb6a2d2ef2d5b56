// tvldebug --dap against a recording: the session's own emulator, back in time (step back,
// reverse continue, refused after a line that acts on the machine or when the replay
// diverges), data breakpoints, label breakpoints, the failed-line filter and restart.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const cp = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { TVLDEBUG, startClient, stopClient, launch, stopped, step, evaluate, withEmulator } = require('./support');

// The script of most cases: a logon to the host, a loop, a GOSUB that sets V7.
const LOOP = [
  "TRANSMIT 'HELLO USER.DEMO^m'",   // 1
  'READHOST 0:0:5 V6',              // 2
  'LET V5 = 0',                     // 3
  ':LOOP',                          // 4
  'LET V5 = V5 + 1',                // 5
  'GOSUB DOUBLE',                   // 6
  'IF V5 < 4',                      // 7
  '   GOTO LOOP',                   // 8
  'ENDIF',                          // 9
  'STOP',                           // 10
  ':DOUBLE',                        // 11
  'LET V7 = V5 * 2',                // 12
  'RETURN',                         // 13
];

// The private folders that an adapter with TMPDIR `tmp` makes for emulators of its own.
const privateFolders = tmp => fs.readdirSync(tmp).filter(n => n.startsWith('tvldebug-test-'));

// `lines` as NAME.tvl with NAME.rec recorded against the built-in host (`params` on the
// recording's parameters line), in `emu`'s folder.
function recorded(emu, name, lines, params = []) {
  const script = emu.write(name + '.tvl', lines);
  cp.execFileSync(TVLDEBUG, ['--test', '--record', script], { cwd: emu.dir, stdio: 'ignore' });
  const rec = path.join(emu.dir, name + '.rec');
  if (params.length) {
    const text = fs.readFileSync(rec, 'utf8').split('\n');
    text.splice(1, 0, '# parameters: ' + params.join(' '));
    fs.writeFileSync(rec, text.join('\n'));
  }
  return { script, rec };
}

// A test with a folder (and a resident emulator in it, which a launch against a recording
// does not use) and a client.
const session = (name, body) => withEmulator(name, startClient, stopClient, body);

const line = stop => stop.frames[0].line;

// The adapter's temporary folder is the test's own: other programs' folders do not count.
const withTmp = emu => {
  fs.mkdirSync(path.join(emu.dir, 'tmp'));
  return startClient(emu, { TMPDIR: path.join(emu.dir, 'tmp') });
};

withEmulator('a launch against a recording: its own emulator, the parameters of the recording, its folder removed', withTmp, stopClient, async (dc, emu) => {
  const tmp = path.join(emu.dir, 'tmp');
  const { script, rec } = recorded(emu, 'params', ['LET V5 = V1', "TRANSMIT 'HELLO USER.DEMO^m'", 'READHOST 0:0:5 V6', 'LET V8 = 1'],
                                   ['ALPHA', 'BETA']);

  const capabilities = dc.waitForEvent('capabilities');
  const entry = stopped(dc);
  await launch(dc, emu, script, { recording: path.basename(rec), stopOnEntry: true });
  assert.equal((await capabilities).body.capabilities.supportsStepBack, true);
  await entry;
  assert.equal(await evaluate(dc, 'V1'), 'ALPHA');
  assert.equal(await evaluate(dc, 'V2'), 'BETA');
  assert.equal(privateFolders(tmp).length, 1);
  // The launch's args win over the recording's; the emulator of the first run is gone.
  const again = stopped(dc);
  await dc.send('restart', { program: script, cwd: emu.dir, recording: rec, args: ['GAMMA'], stopOnEntry: true });
  await again;
  assert.deepEqual([await evaluate(dc, 'V1'), await evaluate(dc, 'V2')], ['GAMMA', '']);
  assert.equal(privateFolders(tmp).length, 1);
  const exited = dc.waitForEvent('exited');
  await dc.continueRequest({ threadId: 1 });
  assert.equal((await exited).body.exitCode, 0);
  assert.deepEqual(privateFolders(tmp), []);
  // The resident emulator saw nothing of the session.
  assert.doesNotMatch(emu.journal(), /HELLO USER\.DEMO/);
  // A recording that is not there is refused.
  const other = await startClient(emu);
  try {
    await assert.rejects(other.launch({ program: script, cwd: emu.dir, recording: 'missing.rec' }), /missing\.rec/);
  } finally {
    await stopClient(other);
  }
});

session('reverse continue goes to the previous hit, step back to the line before, forward again the same run', async (dc, emu) => {
  const { script, rec } = recorded(emu, 'loop', LOOP);
  let stop = stopped(dc);
  await launch(dc, emu, script, { recording: rec }, { [script]: [{ line: 5 }] });
  stop = await stop;
  assert.equal(line(stop), 5);
  assert.equal(await evaluate(dc, 'V5'), '0');
  for (const v of ['1', '2']) {
    stop = await step(dc, 'continue');
    assert.equal(line(stop), 5);
    assert.equal(await evaluate(dc, 'V5'), v);
  }
  assert.equal(await evaluate(dc, 'V7'), '4');
  // Back to the hit before: the variables as they were there.
  stop = await step(dc, 'reverseContinue');
  assert.equal(stop.event.reason, 'breakpoint');
  assert.equal(line(stop), 5);
  assert.deepEqual([await evaluate(dc, 'V5'), await evaluate(dc, 'V7')], ['1', '2']);
  // One line back: the GOTO of the loop (in the IF's branch), then RETURN in the GOSUB's window.
  stop = await step(dc, 'stepBack');
  assert.equal(stop.event.reason, 'step');
  assert.equal(line(stop), 8);
  stop = await step(dc, 'stepBack');
  assert.equal(stop.event.reason, 'step');
  assert.equal(line(stop), 7);
  stop = await step(dc, 'stepBack');
  assert.equal(line(stop), 13);
  assert.equal(stop.frames.length, 2);
  assert.match(await evaluate(dc, 'V6'), /HELLO USER\.DEMO/);   // the host's side as it was
  // Forward again: the same run.
  stop = await step(dc, 'stepIn');
  assert.equal(line(stop), 7);
  stop = await step(dc, 'continue');
  assert.equal(line(stop), 5);
  assert.deepEqual([await evaluate(dc, 'V5'), await evaluate(dc, 'V7')], ['1', '2']);
  // From the first hit, reverse continue goes to the first line.
  await step(dc, 'reverseContinue');
  stop = await step(dc, 'reverseContinue');
  assert.equal(stop.event.reason, 'entry');
  assert.equal(line(stop), 1);
  await assert.rejects(dc.send('stepBack', { threadId: 1 }), /first line/);
});

// Launches with the failed-line filter set as `filters` before configurationDone; the
// answer to initialize.
async function launchFiltered(dc, emu, program, filters, options = {}) {
  const configured = dc.waitForEvent('initialized').then(async () => {
    await dc.setExceptionBreakpointsRequest({ filters });
    await dc.configurationDoneRequest();
  });
  const initialized = await dc.initializeRequest();
  await Promise.all([configured, dc.launchRequest({ program, cwd: emu.dir, ...options })]);
  return initialized.body;
}

for (const against of ['the resident emulator', 'a recording']) {
  session(`a data breakpoint on a variable that a GOSUB sets, against ${against}`, async (dc, emu) => {
    const { script, rec } = recorded(emu, 'loop', LOOP);
    const options = against === 'a recording' ? { recording: rec, stopOnEntry: true } : { stopOnEntry: true };
    const entry = stopped(dc);
    await launch(dc, emu, script, options);
    await entry;
    assert.equal((await dc.send('dataBreakpointInfo', { name: 'FOO' })).body.dataId, null);
    const info = (await dc.send('dataBreakpointInfo', { variablesReference: 1, name: 'V7' })).body;
    assert.deepEqual([info.dataId, info.accessTypes], ['V7', ['write']]);
    const set = await dc.send('setDataBreakpoints', { breakpoints: [{ dataId: 'V7' }, { dataId: 'V6', accessType: 'read' }] });
    assert.deepEqual(set.body.breakpoints.map(b => b.verified), [true, false]);
    assert.match(set.body.breakpoints[1].message, /writes/);
    let stop = await step(dc, 'continue');
    assert.equal(stop.event.reason, 'data breakpoint');
    assert.deepEqual(stop.event.hitBreakpointIds, [set.body.breakpoints[0].id]);
    assert.match(stop.event.description, /V7 changed from '' to '2'/);
    assert.deepEqual([line(stop), stop.frames.length], [13, 2]);   // after the line that changed it
    stop = await step(dc, 'continue');
    assert.match(stop.event.description, /from '2' to '4'/);
    if (against === 'a recording') {
      // Back to the change before, twice: the run from the start notes the change it stops
      // at, and describes it.
      for (let i = 0; i < 2; ++i) {
        stop = await step(dc, 'reverseContinue');
        assert.deepEqual([line(stop), await evaluate(dc, 'V7')], [13, '2']);
        assert.match(stop.event.description, /V7 changed from '' to '2'/);
        stop = await step(dc, 'continue');
        assert.match(stop.event.description, /from '2' to '4'/);
      }
    }
  });
}

session('label breakpoints stop at the first line after the label, with conditions and hit counts', async (dc, emu) => {
  const script = emu.write('loop.tvl', LOOP);
  const configured = dc.waitForEvent('initialized').then(async () => {
    const set = await dc.send('setFunctionBreakpoints', { breakpoints: [
      { name: 'LOOP', condition: 'V5 = 2' }, { name: ':double', hitCondition: '3' }, { name: 'NOWHERE' },
      { name: 'DOUBLE', hitCondition: 'sometimes' }] });
    await dc.configurationDoneRequest();
    return set.body.breakpoints;
  });
  let stop = stopped(dc);
  const [bps] = await Promise.all([configured, dc.launch({ program: script, cwd: emu.dir })]);
  assert.deepEqual(bps.map(b => b.verified), [true, true, true, false]);
  stop = await stop;
  // Come to by the GOTO in the loop, when V5 is 2.
  assert.deepEqual([stop.event.reason, line(stop), await evaluate(dc, 'V5')], ['function breakpoint', 5, '2']);
  assert.deepEqual(stop.event.hitBreakpointIds, [bps[0].id]);
  // The third GOSUB, in its window.
  stop = await step(dc, 'continue');
  assert.deepEqual([stop.event.reason, line(stop), stop.frames.length, await evaluate(dc, 'V5')],
                   ['function breakpoint', 12, 2, '3']);
});

session('with the failed-lines filter off a failed line does not stop a run or a step; its failure reaches the console', async (dc, emu) => {
  const script = emu.write('fails.tvl', ['LET V5 = 1', 'GOSUB BAD', 'IF V5 = 1', '   LET V5 = (', 'ENDIF', 'LET V5 = 2',
                                         'STOP', ':BAD', 'LET V6 = (', 'RETURN']);
  const errors = [];
  dc.on('output', e => { if (e.body.category === 'stderr') errors.push(e.body.output); });
  const entry = stopped(dc);
  const capabilities = await launchFiltered(dc, emu, script, [], { stopOnEntry: true });
  assert.deepEqual(capabilities.exceptionBreakpointFilters, [{ filter: 'failed-lines', label: 'Failed lines', default: true }]);
  await entry;
  await step(dc, 'next');
  // Over the GOSUB whose line fails: the step ends where it would have.
  const over = await step(dc, 'next');
  assert.deepEqual([over.event.reason, line(over)], ['step', 3]);
  let stops = 0;
  dc.on('stopped', () => ++stops);
  const exited = dc.waitForEvent('exited');
  await dc.continueRequest({ threadId: 1 });   // past the failed line in the IF's branch
  assert.equal((await exited).body.exitCode, 0);
  assert.equal(stops, 0);
  // Each failure's text with the line that failed and its code.
  assert.deepEqual(errors.map(e => e.replace(/\/.*\//, '')), ['Failed line fails.tvl:9: Error -- Bad Syntax. (error 161)\n',
                                                            'Failed line fails.tvl:4: Error -- Bad Syntax. (error 161)\n']);
});

session('restart runs the session again from its first line, with the arguments as the protocol or nvim-dap sends them', async (dc, emu) => {
  const { script, rec } = recorded(emu, 'loop', LOOP);
  let stop = stopped(dc);
  await launch(dc, emu, script, { recording: rec }, { [script]: [{ line: 12, hitCondition: '>= 2' }] });
  stop = await stop;
  assert.equal(await evaluate(dc, 'V5'), '2');
  // The protocol's form: the hits are counted from the new start, the replay is begun anew.
  const again = stopped(dc);
  await dc.send('restart', { arguments: { program: script, cwd: emu.dir, recording: rec } });
  stop = await again;
  assert.deepEqual([line(stop), await evaluate(dc, 'V5')], [12, '2']);
  // nvim-dap's: the configuration itself, here against the resident emulator, stopping on entry.
  const entry = stopped(dc);
  await dc.send('restart', { program: script, cwd: emu.dir, stopOnEntry: true });
  stop = await entry;
  assert.deepEqual([stop.event.reason, line(stop)], ['entry', 1]);
  await step(dc, 'next');
  await step(dc, 'next');
  assert.match(await evaluate(dc, 'V6'), /HELLO USER\.DEMO/);
  // The resident emulator had its settings taken by the session once so far.
  assert.equal(emu.journal().match(/SET EXITS-DISABLED YES/g).length, 1);
  await assert.rejects(dc.send('stepBack', { threadId: 1 }), /against a recording/);
});

session('going back is refused once a line has acted on the machine, and when the run from the start diverges', async (dc, emu) => {
  const { script, rec } = recorded(emu, 'shell', ["TRANSMIT 'HELLO USER.DEMO^m'", 'READHOST 0:0:5 V6', 'SHELL true',
                                                  'LET V5 = 3', 'LET V5 = 4']);
  let stop = stopped(dc);
  await launch(dc, emu, script, { recording: rec, stopOnEntry: true });
  await stop;
  await step(dc, 'next');
  await step(dc, 'next');
  // Before the SHELL: going back is possible, and the step forward again the same.
  assert.equal(line(await step(dc, 'stepBack')), 2);
  assert.equal(line(await step(dc, 'next')), 3);
  assert.equal(line(await step(dc, 'next')), 4);
  await assert.rejects(dc.send('stepBack', { threadId: 1 }), /shell\.tvl:3 \(SHELL true\).*acted on this machine/);
  await assert.rejects(dc.send('reverseContinue', { threadId: 1 }), /SHELL true/);
  // What the editor changed at a stop is not repeated by a run from the start either.
  const changed = stopped(dc);
  await dc.send('restart', {});
  await changed;
  await step(dc, 'next');
  await dc.send('setVariable', { variablesReference: 1, name: 'V9', value: 'x' });
  await assert.rejects(dc.send('stepBack', { threadId: 1 }), /setVariable of V9 at shell\.tvl:2: a run from the start does not repeat/);
  // A recording changed since the first run: the replay finds the run diverging.
  const other = await startClient(emu);
  try {
    const loop = recorded(emu, 'loop', LOOP);
    stop = stopped(other);
    await launch(other, emu, loop.script, { recording: loop.rec }, { [loop.script]: [{ line: 5 }] });
    await stop;
    fs.writeFileSync(loop.rec, fs.readFileSync(loop.rec, 'utf8').replace(/HELLO USER\.DEMO/g, 'HELLO OTHER.DEMO'));
    await step(other, 'next');
    await assert.rejects(other.send('stepBack', { threadId: 1 }), /diverged/);
  } finally {
    await stopClient(other);
  }
});
