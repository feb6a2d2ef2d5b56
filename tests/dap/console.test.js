// tvldebug --dap's debug console and ends against a private emulator: repl values and
// lines, DISPLAY and notices as output, completions, the stop on the line that failed with
// exceptionInfo, and the exit status of every way a session ends.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startEmulator, startClient, stopClient, launch, stopped, step, evaluate, withEmulator } = require('./support');

const session = (name, body) => withEmulator(name, startClient, stopClient, body);

// Every output event of `dc` from now on, as texts.
function outputs(dc) {
  const seen = [];
  dc.on('output', e => seen.push([e.body.category, e.body.output.replace(/\n$/, '')]));
  return seen;
}

session('the repl shows values, runs lines, and DISPLAY and notices reach the console', async (dc, emu) => {
  const main = emu.write('main.tvl', ['LET V5 = 7', "DISPLAY 'five is $5'", 'SHELL true', 'STOP']);
  const seen = outputs(dc);
  const entry = stopped(dc);
  await launch(dc, emu, main, { stopOnEntry: true, args: ['first'] });
  await entry;
  for (let i = 0; i < 3; ++i) await step(dc, 'next');
  assert.deepEqual(seen.filter(o => /five|Shell/.test(o[1])),
                   [['console', 'five is 7'], ['console', 'Shell Command Emulated! TVLDEBUG Results May Not Match Actual Production!']]);
  const repl = text => evaluate(dc, text, 'repl');
  // Values: references and expressions, a leading ? forcing a value.
  for (const [text, value] of [['V1', 'first'], ['$5', '7'], ['v$5', ''], ['V5 + 1', '8'], ['? V5', '7']])
    assert.equal(await repl(text), value, text);
  await assert.rejects(repl('?LET V5 = 1'), /Bad Syntax/);   // evaluated, not run
  await assert.rejects(repl('V500'), /Not A Valid Talvane Variable/);
  // A line: DISPLAY's text is output (quotes doubled inside); the answer is OK.
  assert.equal(await repl("DISPLAY 'now $5, it''s'"), 'OK');
  assert.deepEqual(seen.pop(), ['console', "now 7, it's"]);
  assert.equal(await repl('DISPLAY plain $5 text'), 'OK');
  assert.deepEqual(seen.pop(), ['console', 'plain 7 text']);
  // Texts the console cannot take.
  await assert.rejects(repl('V1\nV2'), /line break/);
  await assert.rejects(repl('x'.repeat(100000)), /too long: 100000 characters/);
  await assert.rejects(repl('x'.repeat(10 * 1024 * 1024)), /too large to be read/);   // past the channel's 1 MiB
  assert.equal(await repl('V5'), '7');
  // The hover of nvim-dap for Neovim 0.7 comes as a repl evaluate too.
  assert.equal(await evaluate(dc, 'V5 + 1', 'repl'), '8');
});

session('completions offer command words, variables and the labels of the script', async (dc, emu) => {
  const main = emu.write('main.tvl', ['LET V5 = 1', ':LOOP', ':LOOKUP', ':END', 'GOTO LOOP']);
  const entry = stopped(dc);
  await launch(dc, emu, main, { stopOnEntry: true });
  await entry;
  const complete = async (text, column = text.length + 1) =>
    (await dc.customRequest('completions', { text, column, frameId: 1 })).body.targets;
  assert.ok((await complete('dis')).some(t => t.label === 'DISPLAY' && t.start === 1 && t.length === 3));
  assert.deepEqual((await complete('GOTO LO')).map(t => [t.label, t.type, t.start]),
                   [['LOOP', 'reference', 6], ['LOOKUP', 'reference', 6]]);
  const vars = await complete('LET V1 = V');
  assert.equal(vars.length, 100);
  assert.deepEqual(vars.slice(0, 2).map(t => t.label), ['V0', 'V1']);
  assert.deepEqual((await complete('$')).map(t => t.label).length, 10);
  assert.deepEqual((await complete('LET V1 = (V9', 13)).map(t => t.label), ['V9', 'V90', 'V91', 'V92', 'V93', 'V94', 'V95', 'V96', 'V97', 'V98', 'V99']);
  await assert.rejects(complete('GOTO', 50), /column 50 lies outside the text \(4 characters\)/);
  await assert.rejects(complete('GOTO', 0), /outside the text/);
});

session('a failed line stops where it failed; the next step goes on after it as the terminal does', async (dc, emu) => {
  const main = emu.write('main.tvl', ['LET V5 = 1', 'LET V6 = (1 / 0)', 'LET V5 = 3', 'CALL sub.tvl', 'LET V5 = 5']);
  const sub = emu.write('sub.tvl', ['LET V7 = 1', 'LET V7 = (']);
  const entry = stopped(dc);
  await launch(dc, emu, main, { stopOnEntry: true });
  await entry;
  await assert.rejects(dc.exceptionInfoRequest({ threadId: 1 }), /no failed line stopped the script/);
  let s = await step(dc, 'continue');
  assert.equal(s.event.reason, 'exception');
  assert.match(s.event.description, /^Error .*\(error \d+\)$/);
  assert.deepEqual(s.frames.map(f => [f.source.path, f.line]), [[main, 2]]);
  const info = (await dc.exceptionInfoRequest({ threadId: 1 })).body;
  assert.equal(info.breakMode, 'always');
  assert.match(info.exceptionId, /^error \d+$/);
  assert.equal(info.details.stackTrace, `${main}:2`);
  assert.equal(s.event.description, `${info.description} (${info.exceptionId})`);
  // The failed line has run: the step runs the line after it.
  s = await step(dc, 'next');
  assert.deepEqual([s.event.reason, s.frames[0].line, await evaluate(dc, 'V5')], ['step', 4, '3']);
  await assert.rejects(dc.exceptionInfoRequest({ threadId: 1 }), /no failed line/);
  // The last line of a CALLed script fails as it is stepped: its window has closed, its
  // frame is still shown.
  await step(dc, 'stepIn');
  await step(dc, 'next');
  s = await step(dc, 'stepIn');
  assert.equal(s.event.reason, 'exception');
  assert.deepEqual(s.frames.map(f => [f.source.path, f.line]), [[sub, 2], [main, 5]]);
  assert.equal((await dc.exceptionInfoRequest({ threadId: 1 })).body.details.stackTrace, `${sub}:2`);
  assert.equal((await dc.scopesRequest({ frameId: s.frames[0].id })).body.scopes.length, 1);
});

// Each way to end, with the exit status that the terminal gives for the same keys (F8, or
// the run to the end) and the end's text in the console.
test('every end gives the terminal program\'s exit status and says how it ended', { timeout: 60000 }, async () => {
  const emu = await startEmulator();
  const bad = emu.write('bad.tvl', ['LET V5 = (', 'LET V5 = 2']);
  const exit = emu.write('exit.tvl', ['EXIT']);
  const cases = [
    { name: 'terminate after an exception stop', program: bad, end: 'terminate', status: 0 },
    { name: 'disconnect after an exception stop', program: bad, end: 'disconnect', status: 0 },
    { name: 'the run to the end after an exception stop', program: bad, end: 'continue', status: 0, text: 'the script ended' },
    { name: 'EXIT', program: exit, status: 0, text: /^the script ended by EXIT/ },
    { name: 'noDebug with a failed line', program: bad, options: { noDebug: true }, status: 1,
      text: `a line failed at ${bad}:1` },
  ];
  try {
    for (const c of cases) {
      const dc = await startClient(emu);
      try {
        const seen = outputs(dc);
        const exited = dc.waitForEvent('exited');
        const hit = c.end ? stopped(dc) : null;
        await launch(dc, emu, c.program, c.options || {});
        if (hit) {
          assert.equal((await hit).event.reason, 'exception', c.name);
          if (c.end === 'continue') await dc.continueRequest({ threadId: 1 });
          else if (c.end === 'terminate') await dc.terminateRequest();
          else await dc.disconnectRequest({});
        }
        assert.equal((await exited).body.exitCode, c.status, c.name);
        if (c.text) {
          const last = seen.filter(o => !/^Error/.test(o[1])).pop();
          if (typeof c.text === 'string') assert.equal(last[1], c.text, c.name);
          else assert.match(last[1], c.text, c.name);
        }
        assert.ok(!seen.some(o => /Any Key|DOS/.test(o[1])), `${c.name}: ${JSON.stringify(seen)}`);
      } finally {
        // After its disconnect the adapter has ended: nothing more is sent to it.
        if (c.end === 'disconnect') await dc.stopAdapter();
        else await stopClient(dc);
      }
    }
  } finally {
    await emu.stop();
  }
});

// The launch.json of docs/dap.md's VS Code section, with the variables VS Code fills in.
function docLaunch(file) {
  const doc = require('node:fs').readFileSync(require('node:path').join(__dirname, '..', '..', 'docs', 'dap.md'), 'utf8');
  const block = /```json\n([\s\S]*?)```/.exec(doc.slice(doc.indexOf('### VS Code')));
  assert.ok(block, 'docs/dap.md has no launch.json in its VS Code section');
  const text = block[1].replaceAll('${fileDirname}', require('node:path').dirname(file)).replaceAll('${file}', file);
  return JSON.parse(text).configurations[0];
}

session('a session as VS Code drives it with docs/dap.md\'s launch.json: a conditional breakpoint, V1 in the console', async (dc, emu) => {
  const main = emu.write('main.tvl', ['LET V5 = 0', ':LOOP', 'LET V5 = V5 + 1', 'IF V5 < 5', '   GOTO LOOP', 'ENDIF', 'STOP']);
  // What VS Code sends, in its order.
  const init = await dc.initializeRequest({
    clientID: 'vscode', clientName: 'Visual Studio Code', adapterID: 'tvl', pathFormat: 'path',
    linesStartAt1: true, columnsStartAt1: true, supportsVariableType: true, supportsVariablePaging: true,
    supportsRunInTerminalRequest: true, locale: 'en', supportsProgressReporting: true,
    supportsInvalidatedEvent: true, supportsMemoryReferences: true, supportsArgsCanBeInterpretedByShell: true,
    supportsMemoryEvent: true, supportsStartDebuggingRequest: true });
  assert.equal(init.body.supportsCompletionsRequest, true);
  const configured = dc.waitForEvent('initialized').then(async () => {
    await dc.setBreakpointsRequest({ source: { name: 'main.tvl', path: main }, lines: [3],
                                     breakpoints: [{ line: 3, condition: 'V5 = 2' }], sourceModified: false });
    await dc.setExceptionBreakpointsRequest({ filters: [] });
    await dc.configurationDoneRequest();
  });
  const entry = stopped(dc);
  await Promise.all([configured, dc.launchRequest({ ...docLaunch(main), __configurationTarget: 6, __sessionId: 'a1b2' })]);
  assert.equal((await entry).event.reason, 'entry');
  const [, hit] = await Promise.all([dc.continueRequest({ threadId: 1 }), dc.waitForEvent('stopped')]);
  assert.equal(hit.body.reason, 'breakpoint');
  const trace = await dc.stackTraceRequest({ threadId: 1, startFrame: 0, levels: 20, format: { line: true } });
  assert.equal(trace.body.stackFrames[0].line, 3);
  const scopes = await dc.scopesRequest({ frameId: trace.body.stackFrames[0].id });
  const chunk = await dc.variablesRequest({ variablesReference: scopes.body.scopes[0].variablesReference, filter: 'indexed', start: 0, count: 3 });
  assert.deepEqual(chunk.body.variables.map(v => v.value), ['USER.DEMO D@', 'USER.DEMO', 'D@']);
  for (const [context, text, value] of [['repl', 'V1', 'USER.DEMO'], ['repl', 'V5', '2'], ['hover', '$2', 'D@'],
                                        ['watch', 'V5 + 1', '3'], ['clipboard', 'V5', '2']])
    assert.equal((await dc.evaluateRequest({ expression: text, context, frameId: 1 })).body.result, value, `${context} ${text}`);
  const offered = await dc.customRequest('completions', { frameId: 1, text: 'V', column: 2, line: 1 });
  assert.equal(offered.body.targets.filter(t => t.type === 'variable').length, 100);
  const exited = dc.waitForEvent('exited');
  await dc.terminateRequest({ restart: false });
  assert.equal((await exited).body.exitCode, 0);
});
