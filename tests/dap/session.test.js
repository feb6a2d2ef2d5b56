// tvldebug --dap driven by a real DAP client against a private emulator: launch and the
// stops, breakpoints (moved, refused, conditional, counted, logging, pending), the stack of
// nested windows, variables, evaluation, goto, pause, a failed line and the session's end.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startEmulator, startClient, stopClient, launch, stopped, step, evaluate, sleep, withEmulator } = require('./support');

// Runs `body(dc, emu)` with a private emulator and a client, and ends both.
const session = (name, body) => withEmulator(name, startClient, stopClient, body);

const COUNTING = [
  'LET V5 = 0',              // 1
  ':LOOP',                   // 2
  'LET V5 = V5 + 1',         // 3
  'IF V5 < 6',               // 4
  '   GOTO LOOP',            // 5
  'ENDIF',                   // 6
  'STOP',                    // 7
];

session('launch stops on entry, answers threads, and steps line by line', async (dc, emu) => {
  const main = emu.write('main.tvl', ['; a comment first', 'LET V5 = 1', 'LET V5 = 2']);
  const entry = stopped(dc);
  await launch(dc, emu, main, { stopOnEntry: true });
  const { event, frames } = await entry;
  assert.equal(event.reason, 'entry');
  assert.equal(frames.length, 1);
  assert.equal(frames[0].line, 2);
  assert.equal(frames[0].source.path, main);
  assert.match(frames[0].name, /^MAIN .*MAIN\.TVL$/);
  assert.deepEqual((await dc.threadsRequest()).body.threads.map(t => t.id), [1]);
  const next = await step(dc, 'next');
  assert.equal(next.event.reason, 'step');
  assert.equal(next.frames[0].line, 3);
  assert.equal(await evaluate(dc, 'V5'), '1');
});

test('launch finds the emulator by its socket argument; trace writes each line that runs', { timeout: 30000 }, async () => {
  const emu = await startEmulator();
  const dc = await startClient(null);   // the environment names no emulator
  try {
    const main = emu.write('main.tvl', ['LET V5 = 1', 'LET V5 = 2']);
    const traced = [];
    dc.on('output', e => { if (/: LET V5/.test(e.body.output)) traced.push(e.body.output); });
    const exited = dc.waitForEvent('exited');
    await launch(dc, emu, main, { socket: emu.socket, trace: true });
    assert.equal((await exited).body.exitCode, 0);
    assert.deepEqual(traced.map(t => t.replace(/^.*:(\d+): /, '$1 ')), ['1 LET V5 = 1\n', '2 LET V5 = 2\n']);
  } finally {
    await stopClient(dc);
    await emu.stop();
  }
});

test('with trace, the host line a READHOST read reaches the console as stdout', { timeout: 30000 }, async () => {
  const emu = await startEmulator();
  const dc = await startClient(emu);
  try {
    // The built-in host echoes the logon and answers it; the last READHOST is the last line.
    const main = emu.write('main.tvl', ["TRANSMIT 'HELLO USER.DEMO^m'", 'READHOST 0:0:5 V6',
                                        'READHOST 0:0:5 V7', 'READHOST 0:0:5 V7']);
    const out = [];
    dc.on('output', e => { if (e.body.category === 'stdout') out.push(e.body.output); });
    const exited = dc.waitForEvent('exited');
    await launch(dc, emu, main, { trace: true });
    assert.equal((await exited).body.exitCode, 0);
    // The lines in the order the host sent them, each without its line ends.
    assert.equal(out.length, 3, JSON.stringify(out));
    assert.equal(out[0], 'HELLO USER.DEMO\n');
    assert.match(out[1], /^CPU=\d+\. CONNECT=/);
    assert.match(out[2], /^HP3000 /);
  } finally {
    await stopClient(dc);
    await emu.stop();
  }
});

session('breakpoints are verified, moved to an executable line, and refused past the table', async (dc, emu) => {
  const lines = ['LET V5 = 1', '; comment', '', 'LET V5 = 2'];
  for (let i = 0; i < 12; ++i) lines.push(`LET V6 = ${i}`);
  const main = emu.write('main.tvl', lines);
  const wanted = [{ line: 2 }];
  for (let line = 5; line <= 14; ++line) wanted.push({ line });
  const hit = stopped(dc);
  const answers = await launch(dc, emu, main, {}, { [main]: wanted });
  const bps = answers[main];
  assert.equal(bps.length, 11);
  assert.deepEqual([bps[0].verified, bps[0].line], [true, 4]);   // the comment's breakpoint moved on
  assert.ok(bps.slice(0, 10).every(b => b.verified));
  assert.equal(bps[10].verified, false);
  assert.match(bps[10].message, /No Breakpoints Left/);
  const { event, frames } = await hit;
  assert.equal(event.reason, 'breakpoint');
  assert.deepEqual(event.hitBreakpointIds, [bps[0].id]);
  assert.equal(frames[0].line, 4);
  // The editor shows the breakpoint where it moved and sends it from there: the same one.
  const again = await dc.setBreakpointsRequest({ source: { path: main }, breakpoints: [{ line: 4 }] });
  assert.equal(again.body.breakpoints[0].id, bps[0].id);
});

session('a conditional breakpoint stops only when its expression holds', async (dc, emu) => {
  const main = emu.write('count.tvl', COUNTING);
  const hit = stopped(dc);
  await launch(dc, emu, main, {}, { [main]: [{ line: 3, condition: 'V5 = 3' }] });
  const { event, frames } = await hit;
  assert.equal(event.reason, 'breakpoint');
  assert.equal(frames[0].line, 3);
  assert.equal(await evaluate(dc, 'V5'), '3');
  // The condition borrowed V1 and gave it back.
  assert.equal(await evaluate(dc, 'V1'), '');
});

session('a condition that gives neither 1 nor 0 stops with its text', async (dc, emu) => {
  const main = emu.write('count.tvl', COUNTING);
  const hit = stopped(dc);
  await launch(dc, emu, main, {}, { [main]: [{ line: 3, condition: 'NOSUCHWORD' }] });
  const { event } = await hit;
  assert.equal(event.reason, 'breakpoint');
  assert.match(event.description, /NOSUCHWORD: Error -- Bad Syntax\./);
});

session('hit counts: N, >= N and % N, each counted from the launch when the editor sends them again', async (dc, emu) => {
  const main = emu.write('count.tvl', COUNTING);
  const hit = stopped(dc);
  const first = (await launch(dc, emu, main, {}, { [main]: [{ line: 3, hitCondition: '3' }] }))[main];
  await hit;
  assert.equal(await evaluate(dc, 'V5'), '2');
  // The editor sends every breakpoint of the script again when one is added or changed.
  const again = await dc.setBreakpointsRequest({ source: { path: main },
    breakpoints: [{ line: 3, hitCondition: '% 4' }, { line: 4, hitCondition: '>= 3' }] });
  assert.equal(again.body.breakpoints[0].id, first[0].id);
  const stops = [];
  for (let i = 0; i < 3; ++i) {
    const s = await step(dc, 'continue');
    stops.push([s.frames[0].line, await evaluate(dc, 'V5')]);
  }
  // Line 3 goes on from its 3 hits (the 4th is V5 = 3); line 4 counts from when it was set.
  assert.deepEqual(stops, [[3, '3'], [4, '5'], [4, '6']]);
  const bad = await dc.setBreakpointsRequest({ source: { path: main }, breakpoints: [{ line: 3, hitCondition: 'often' }] });
  assert.equal(bad.body.breakpoints[0].verified, false);
});

session('a log point writes its message with values and does not stop', async (dc, emu) => {
  const main = emu.write('count.tvl', COUNTING);
  const lines = [];
  dc.on('output', e => { if (/^count /.test(e.body.output)) lines.push(e.body.output); });
  const ended = dc.waitForEvent('terminated');
  await launch(dc, emu, main, {}, { [main]: [{ line: 4, logMessage: 'count {V5}, next {V5 + 1}, {$5}' }] });
  await ended;
  assert.deepEqual(lines, [1, 2, 3, 4, 5, 6].map(n => `count ${n}, next ${n + 1}, ${n}\n`));
});

session('the stack through a CALL and a GOSUB, pending breakpoints, stepIn and stepOut', async (dc, emu) => {
  // Absolute paths beyond the 80 characters of a script's name: scripts are named relative
  // to cwd, the editor sees absolute paths.
  const deep = 'scripts-' + 'x'.repeat(70);
  fs.mkdirSync(path.join(emu.dir, deep));
  const main = emu.write(`${deep}/main.tvl`, ['LET V5 = 1', 'CALL sub.tvl one', 'LET V5 = 3', 'STOP']);
  const sub = emu.write(`${deep}/sub.tvl`, ['GOSUB INNER', 'RETURN', ':INNER', 'LET V6 = $1', 'RETURN']);
  assert.ok(sub.length > 100);
  const events = [];
  dc.on('breakpoint', e => events.push(e.body.breakpoint));
  const hit = stopped(dc);
  const answers = await launch(dc, emu, main, { cwd: path.dirname(main) }, { [sub]: [{ line: 4 }] });
  assert.equal(answers[sub][0].verified, false);   // sub.tvl is not open yet
  const at = await hit;
  assert.equal(at.event.reason, 'breakpoint');
  assert.deepEqual(at.frames.map(f => [f.source.path, f.line]), [[sub, 4], [sub, 1], [main, 2]]);
  assert.match(at.frames[0].name, /^GOSUB INNER/);
  assert.ok(events.some(b => b.verified && b.line === 4), JSON.stringify(events));
  let out = await step(dc, 'stepOut');
  assert.deepEqual(out.frames.map(f => [f.source.path, f.line]), [[sub, 2], [main, 2]]);
  out = await step(dc, 'stepOut');
  assert.deepEqual(out.frames.map(f => [f.source.path, f.line]), [[main, 3]]);
  assert.equal(out.event.reason, 'step');
});

session('a script CALLed by a DOS name (other case, backslashes) has its absolute path and its breakpoints', async (dc, emu) => {
  fs.mkdirSync(path.join(emu.dir, 'lib'));
  const main = emu.write('main.tvl', ['CALL LIB\\SUB.TVL', 'STOP']);
  const sub = emu.write('lib/sub.tvl', ['LET V6 = 1', 'LET V6 = 2', 'RETURN']);
  const hit = stopped(dc);
  await launch(dc, emu, main, {}, { [sub]: [{ line: 2 }] });
  const { event, frames } = await hit;
  assert.equal(event.reason, 'breakpoint');
  assert.deepEqual(frames.map(f => [f.source.path, f.line]), [[sub, 2], [main, 1]]);
});

session('stepIn enters a CALL, next runs over one', async (dc, emu) => {
  const main = emu.write('main.tvl', ['CALL sub.tvl', 'CALL sub.tvl', 'STOP']);
  const sub = emu.write('sub.tvl', ['LET V6 = 1', 'LET V6 = 2', 'RETURN']);
  const entry = stopped(dc);
  await launch(dc, emu, main, { stopOnEntry: true });
  await entry;
  let s = await step(dc, 'stepIn');
  assert.deepEqual(s.frames.map(f => [f.source.path, f.line]), [[sub, 1], [main, 1]]);
  s = await step(dc, 'stepOut');
  assert.deepEqual(s.frames.map(f => [f.source.path, f.line]), [[main, 2]]);
  s = await step(dc, 'next');
  assert.deepEqual(s.frames.map(f => [f.source.path, f.line]), [[main, 3]]);
});

session('next over a CALL still stops at a breakpoint inside it', async (dc, emu) => {
  const main = emu.write('main.tvl', ['CALL sub.tvl', 'STOP']);
  const sub = emu.write('sub.tvl', ['LET V6 = 1', 'LET V6 = 2', 'RETURN']);
  const entry = stopped(dc);
  await launch(dc, emu, main, { stopOnEntry: true }, { [sub]: [{ line: 2 }] });
  await entry;
  let s = await step(dc, 'next');
  assert.equal(s.event.reason, 'breakpoint');
  assert.deepEqual(s.frames.map(f => [f.source.path, f.line]), [[sub, 2], [main, 1]]);
  s = await step(dc, 'next');
  assert.deepEqual(s.frames.map(f => [f.source.path, f.line]), [[sub, 3], [main, 1]]);
});

session('variables are paged; setVariable then evaluate; a repl line and its error text', async (dc, emu) => {
  const main = emu.write('main.tvl', ['LET V5 = 1', 'STOP']);
  const entry = stopped(dc);
  await launch(dc, emu, main, { stopOnEntry: true, args: ['first', 'second'] });
  await entry;
  const scope = (await dc.scopesRequest({ frameId: 1 })).body.scopes[0];
  assert.equal(scope.indexedVariables, 100);
  let page = (await dc.variablesRequest({ variablesReference: scope.variablesReference, start: 0, count: 10 })).body.variables;
  assert.deepEqual(page.map(v => v.name), ['V0', 'V1', 'V2', 'V3', 'V4', 'V5', 'V6', 'V7', 'V8', 'V9']);
  assert.deepEqual(page.slice(0, 3).map(v => v.value), ['first second', 'first', 'second']);
  page = (await dc.variablesRequest({ variablesReference: scope.variablesReference, start: 95, count: 10 })).body.variables;
  assert.deepEqual(page.map(v => v.name), ['V95', 'V96', 'V97', 'V98', 'V99']);
  const set = await dc.setVariableRequest({ variablesReference: scope.variablesReference, name: 'V7', value: 'abc^M' });
  assert.equal(set.body.value, 'abc^M');   // caret notation both ways
  assert.equal(await evaluate(dc, 'v7', 'hover'), 'abc^M');
  assert.equal(await evaluate(dc, "V5 + 41"), '41');
  assert.equal(await evaluate(dc, 'LET V8 = 12', 'repl'), 'OK');
  assert.equal(await evaluate(dc, '$8'), '12');
  await assert.rejects(evaluate(dc, 'LET V8 = (', 'repl'), /Error -- Bad Syntax\./);
  await assert.rejects(evaluate(dc, 'GOTO X', 'repl'), /Command Cannot Be Processed Via This Function/);
  assert.equal(await evaluate(dc, 'V8', 'repl'), '12');   // no command word: a value
  await assert.rejects(evaluate(dc, 'ACCEPT', 'repl'), /ACCEPT Needs A Person/);
  await assert.rejects(dc.setVariableRequest({ variablesReference: 1, name: 'V100', value: 'x' }), /Not A Valid Talvane Variable/);
  await assert.rejects(evaluate(dc, 'LET V8 = 1\nLET V9 = 2', 'repl'), /One command line at a time/);
  // Errors answered to the editor are no failure of the script's.
  const exited = dc.waitForEvent('exited');
  await dc.terminateRequest();
  assert.equal((await exited).body.exitCode, 0);
});

session('goto skips to a line of the current window', async (dc, emu) => {
  const main = emu.write('main.tvl', ['LET V5 = 1', 'LET V5 = 2', '; note', 'LET V5 = 4', 'STOP']);
  const entry = stopped(dc);
  await launch(dc, emu, main, { stopOnEntry: true });
  await entry;
  const none = await dc.gotoTargetsRequest({ source: { path: main }, line: 3 });
  assert.deepEqual(none.body.targets, []);
  const targets = (await dc.gotoTargetsRequest({ source: { path: main }, line: 4 })).body.targets;
  assert.equal(targets.length, 1);
  const [, at] = await Promise.all([dc.gotoRequest({ threadId: 1, targetId: targets[0].id }), stopped(dc)]);
  assert.equal(at.event.reason, 'goto');
  assert.equal(at.frames[0].line, 4);
  await step(dc, 'next');
  assert.equal(await evaluate(dc, 'V5'), '4');   // lines 1 and 2 never ran
});

session('pause stops a long loop between two lines; threads and setBreakpoints are answered meanwhile', async (dc, emu) => {
  const main = emu.write('loop.tvl', ['LET V5 = 0', ':LOOP', 'LET V5 = V5 + 1', 'GOTO LOOP']);
  await launch(dc, emu, main);
  await sleep(300);
  const threads = await dc.threadsRequest();
  assert.equal(threads.body.threads.length, 1);
  const [, at] = await Promise.all([dc.pauseRequest({ threadId: 1 }), stopped(dc)]);
  assert.equal(at.event.reason, 'pause');
  assert.ok(Number(await evaluate(dc, 'V5')) > 0);
  // A breakpoint set while the loop runs stops it at the next pass.
  await dc.continueRequest({ threadId: 1 });
  await sleep(100);
  const [set, hit] = await Promise.all([
    dc.setBreakpointsRequest({ source: { path: main }, breakpoints: [{ line: 4 }] }), stopped(dc)]);
  assert.equal(set.body.breakpoints[0].verified, true);
  assert.equal(hit.event.reason, 'breakpoint');
  assert.equal(hit.frames[0].line, 4);
});

session('lines that need a person at the terminal fail and stop the run with the reason', async (dc, emu) => {
  const main = emu.write('person.tvl', ['ACCEPT', 'SHELL', 'FOREGROUND', 'LET V5 = 4']);
  const stops = [];
  let s = stopped(dc);
  await launch(dc, emu, main);
  for (let i = 0; i < 3; ++i) {
    const { event, frames } = await s;
    stops.push([event.reason, frames[0].line, event.description]);
    if (i < 2) s = step(dc, 'continue');
  }
  const needs = what => `${what} Needs A Person At The Terminal -- Not Possible Without A Screen!`;
  assert.deepEqual(stops, [['exception', 1, needs('ACCEPT')],
                           ['exception', 2, needs('SHELL Without A Command')],
                           ['exception', 3, needs('FOREGROUND')]]);
});

session('noDebug runs to the end as --batch does; a failed line ends it with status 1', async (dc, emu) => {
  const other = await startClient(emu);
  try {
    const bad = emu.write('bad.tvl', ['LET V5 = (', 'LET V5 = 2']);
    const failed = other.waitForEvent('exited');
    await launch(other, emu, bad, { noDebug: true });
    assert.equal((await failed).body.exitCode, 1);
  } finally {
    await stopClient(other);
  }
  const good = emu.write('good.tvl', ['LET V5 = 1', 'LET V5 = 2']);
  const ended = dc.waitForEvent('exited');
  await launch(dc, emu, good, { noDebug: true }, { [good]: [{ line: 2 }] });
  assert.equal((await ended).body.exitCode, 0);
});

test('terminate gives the emulator its settings back and a second session starts cleanly', { timeout: 30000 }, async () => {
  const emu = await startEmulator();
  try {
    const main = emu.write('main.tvl', ['LET V5 = 1', 'STOP']);
    const loop = emu.write('loop.tvl', [':LOOP', 'LET V5 = 1', 'GOTO LOOP']);
    // The first session ends while stopped on entry, the second while its script runs.
    for (let round = 0; round < 2; ++round) {
      const dc = await startClient(emu);
      if (round === 0) {
        const entry = stopped(dc);
        await launch(dc, emu, main, { stopOnEntry: true });
        assert.equal((await entry).event.reason, 'entry');
      } else {
        const running = dc.waitForEvent('continued');
        await launch(dc, emu, loop);
        await running;
        await sleep(100);
      }
      const exited = dc.waitForEvent('exited');
      const terminated = dc.waitForEvent('terminated');
      await dc.terminateRequest();
      assert.equal((await exited).body.exitCode, 0);
      await terminated;
      await stopClient(dc);
    }
    const journal = emu.journal();
    assert.equal(journal.split('SET EXITS-DISABLED YES').length, 3, journal);
    assert.equal(journal.split('SET EXITS-DISABLED NO').length, 3, journal);
    assert.match(journal, /SET HOT-KEY CTRL-\]/);
    assert.ok(journal.lastIndexOf('SET EXITS-DISABLED NO') > journal.lastIndexOf('SET EXITS-DISABLED YES'), journal);
  } finally {
    await emu.stop();
  }
});

test('a missing emulator is an error answer to launch that says how to start one', { timeout: 30000 }, async () => {
  const dc = await startClient(null);
  try {
    await dc.initializeRequest();
    await assert.rejects(dc.launchRequest({ program: 'x.tvl' }), /Talvane Not Installed.*talvane \/W/);
  } finally {
    await stopClient(dc);
  }
});
