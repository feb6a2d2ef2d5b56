// tvldebug --dap fed bad input on a raw channel: every fault gets an error response or one
// line on standard error, never a crash or a hang, and a closed input ends the session as
// disconnect does.
'use strict';
const assert = require('node:assert/strict');
const cp = require('node:child_process');
const { TVLDEBUG, sleep, withEmulator } = require('./support');
const { readFrames } = require('../support/frames');

// An adapter process with the messages it answered and the lines of its standard error.
class RawAdapter {
  constructor(emu) {
    this.proc = cp.spawn(TVLDEBUG, ['--dap'], { env: { ...process.env, TALVANE_SOCKET: emu.socket }, cwd: emu.dir });
    this.messages = [];
    this.err = '';
    this.seq = 1;
    readFrames(this.proc.stdout, m => this.messages.push(m));
    this.proc.stderr.on('data', data => { this.err += data.toString(); });
    this.exited = new Promise(resolve => this.proc.on('exit', code => resolve(code)));
    this.proc.stdin.on('error', () => {});
  }
  raw(bytes) { this.proc.stdin.write(bytes); }
  frame(body) { this.raw(`Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`); }
  request(command, args) {
    const seq = this.seq++;
    this.frame(JSON.stringify({ seq, type: 'request', command, arguments: args }));
    return this.answer(seq);
  }
  // A request whose arguments are JSON text as written (numbers beyond what JavaScript holds).
  requestText(command, argsText) {
    const seq = this.seq++;
    this.frame(`{"seq": ${seq}, "type": "request", "command": "${command}", "arguments": ${argsText}}`);
    return this.answer(seq);
  }
  async until(what, predicate) {
    // Up to 15 s: under the sanitizers, beside a whole suite, an answer to 70,000 breakpoints
    // takes more than 5.
    for (let i = 0; i < 1500; ++i) {
      const found = predicate();
      if (found) return found;
      await sleep(10);
    }
    throw new Error(`no ${what}; stderr: ${this.err}; messages: ${JSON.stringify(this.messages)}`);
  }
  answer(seq) { return this.until(`answer to ${seq}`, () => this.messages.find(m => m.type === 'response' && m.request_seq === seq)); }
  event(name) { return this.until(`event ${name}`, () => this.messages.find(m => m.type === 'event' && m.event === name)); }
  stderrLine(pattern) { return this.until(`stderr ${pattern}`, () => pattern.test(this.err)); }
  async end() {
    this.proc.stdin.end();
    const timer = setTimeout(() => this.proc.kill('SIGKILL'), 5000);
    const code = await this.exited;
    clearTimeout(timer);
    return code;
  }
}

const withAdapter = (name, body) => withEmulator(name, emu => new RawAdapter(emu), a => a.end(), body);

withAdapter('refused frames and texts are reported on standard error and passed over', async a => {
  a.raw('X-Other: 1\r\n\r\n');
  await a.stderrLine(/header without Content-Length/);
  a.raw('Content-Length: many\r\n\r\n');
  await a.stderrLine(/Content-Length is not a number/);
  a.frame('[1, 2, 3]');
  await a.stderrLine(/not a JSON object/);
  a.frame('{"seq": 1, "type": ');
  await a.stderrLine(/not JSON/);
  a.frame(JSON.stringify({ seq: 50, type: 'request', command: 'initialize', arguments: { padding: 'x'.repeat(10 * 1024 * 1024) } }));
  await a.stderrLine(/message of \d+ bytes refused/);
  const init = await a.request('initialize', { adapterID: 'tvl' });
  assert.equal(init.success, true);
  // The refused request is answered all the same, with the reason: the editor waits for no
  // answer that never comes. Its seq may come after the arguments too.
  const refused = a.messages.filter(m => m.request_seq === 50);
  assert.deepEqual(refused.map(m => [m.success, m.command]), [[false, 'initialize']]);
  assert.match(refused[0].message, /too large.*message of \d+ bytes refused/);
  a.frame(JSON.stringify({ arguments: { padding: 'x'.repeat(2 * 1024 * 1024) }, command: 'threads', type: 'request', seq: 51 }));
  assert.match((await a.answer(51)).message, /too large/);
});

const nested = (levels, open, close) => open.repeat(levels) + '0' + close.repeat(levels);

withAdapter('requests nested 200,000 deep get an error response for their seq that says why; one whose seq is nested is reported; the session goes on', async a => {
  assert.equal((await a.request('initialize', {})).success, true);
  const deepObjects = nested(200000, '{"":', '}'), deepArrays = nested(200000, '[', ']');
  const cases = [
    ['objects in the arguments', seq => `{"seq":${seq},"type":"request","command":"evaluate","arguments":${deepObjects}}`, true],
    ['arrays in the arguments, the seq after them', seq => `{"type":"request","command":"threads","arguments":{"x":${deepArrays}},"seq":${seq}}`, true],
    ['arrays as the seq', () => `{"seq":${deepArrays},"type":"request","command":"threads"}`, false],
    ['objects as the command: its seq is answered', seq => `{"seq":${seq},"type":"request","command":${deepObjects}}`, true],
  ];
  for (const [name, body, answered] of cases) {
    const seq = a.seq++;
    const lines = (a.err.match(/nested more than 128/g) || []).length;
    a.frame(body(seq));
    await a.until(`the line for ${name}`, () => (a.err.match(/nested more than 128/g) || []).length > lines);
    assert.equal((await a.request('threads', {})).success, true, name);
    const refused = a.messages.filter(m => m.request_seq === seq);
    assert.deepEqual(refused.map(m => m.success), answered ? [false] : [], name);
    if (answered) assert.match(refused[0].message, /cannot be read: message nested more than 128 arrays and objects deep/, name);
  }
});

withAdapter('a Content-Length beyond the cap is refused alike whatever its size, and the request after it is answered once', async a => {
  assert.equal((await a.request('initialize', {})).success, true);
  for (const digits of ['1099511627776', '1099511627777', '18446744073709551616', '1' + '0'.repeat(30)]) {
    a.raw(`Content-Length: ${digits}\r\n\r\n`);
    const seq = a.seq;
    assert.equal((await a.request('threads', {})).success, true, digits);
    await sleep(50);
    assert.equal(a.messages.filter(m => m.request_seq === seq).length, 1, digits);
    assert.match(a.err, new RegExp(`message of ${digits} bytes refused \\(at most 1048576\\)`));
  }
});

withAdapter('a header with a body and no length loses only itself: the next 20 requests are answered', async a => {
  a.raw('X-Foo: 1\r\n\r\n{}');
  const answers = [];
  for (let i = 0; i < 20; ++i) answers.push(a.request(i === 0 ? 'initialize' : 'threads', {}));
  for (const answer of await Promise.all(answers)) assert.equal(answer.success, true);
  assert.equal(a.err.match(/header without Content-Length/g).length, 1);
});

withAdapter('bad requests get error responses that say why, and the session goes on', async a => {
  const early = await a.request('threads', {});
  assert.equal(early.success, false);
  assert.match(early.message, /initialize/);
  assert.equal((await a.request('initialize', {})).success, true);
  const again = await a.request('initialize', {});
  assert.match(again.message, /already initialized/);
  const unknown = await a.request('teleport', {});
  assert.match(unknown.message, /unknown request 'teleport'/);
  const seq = a.seq++;
  a.frame(JSON.stringify({ seq, type: 'request', command: 'launch', arguments: 7 }));
  assert.match((await a.answer(seq)).message, /'arguments' must be an object/);
  const noSeq = a.seq++;
  a.frame(JSON.stringify({ seq: 'one', type: 'request', command: 'threads' }));
  await a.until('answer without seq', () => a.messages.find(m => m.type === 'response' && m.request_seq === 0));
  assert.ok(noSeq > 0);
  const wrongType = await a.request('setBreakpoints', { source: { path: 5 }, breakpoints: [] });
  assert.match(wrongType.message, /argument 'path' must be a string/);
  const wrongLine = await a.request('setBreakpoints', { source: { path: '/x.tvl' }, breakpoints: [{ line: 'two' }] });
  assert.match(wrongLine.message, /argument 'line' must be an integer/);
  const noProgram = await a.request('launch', { stopOnEntry: 'yes' });
  assert.match(noProgram.message, /argument 'program' is missing/);
  const badArgs = await a.request('launch', { program: 'x.tvl', args: [1] });
  assert.match(badArgs.message, /array of strings/);
  const badEncoding = await a.request('launch', { program: 'x.tvl', encoding: 'latin1' });
  assert.match(badEncoding.message, /'encoding' latin1 is none of utf-8 and cp437/);
  assert.equal((await a.request('threads', {})).success, true);
});

withAdapter('a length beyond the data, then a closed input, ends the adapter', async a => {
  assert.equal((await a.request('initialize', {})).success, true);
  a.raw('Content-Length: 500\r\n\r\n{"seq": 2');
  const code = await a.end();
  assert.equal(code, 0);
  assert.match(a.err, /standard input closed inside a message/);
});

withAdapter('standard input closed in the middle of a run ends it as disconnect does', async (a, emu) => {
  const script = emu.write('loop.tvl', ['LET V5 = 0', ':LOOP', 'LET V5 = V5 + 1', 'GOTO LOOP']);
  assert.equal((await a.request('initialize', {})).success, true);
  assert.equal((await a.request('launch', { program: script, cwd: emu.dir })).success, true);
  await a.event('initialized');
  assert.equal((await a.request('configurationDone', {})).success, true);
  await a.event('continued');
  await sleep(200);
  assert.equal(await a.end(), 0);
  const journal = emu.journal();
  assert.ok(journal.lastIndexOf('SET EXITS-DISABLED NO') > journal.lastIndexOf('SET EXITS-DISABLED YES'), journal);
  assert.match(journal, /LET V5 = V5 \+ 1/);
});

withAdapter('numbers out of range get an error response; breakpoints on lines that do not exist are refused, not moved', async (a, emu) => {
  const script = emu.write('five.tvl', ['LET V5 = 1', '; note', 'LET V5 = 2', 'LET V5 = 3', 'LET V5 = 4']);
  assert.equal((await a.request('initialize', {})).success, true);
  const launched = a.request('launch', { program: script, cwd: emu.dir, stopOnEntry: true });
  await a.event('initialized');
  const bps = await a.request('setBreakpoints', { source: { path: script }, breakpoints: [0, -5, 6, 2].map(line => ({ line })) });
  assert.deepEqual(bps.body.breakpoints.map(b => [b.verified, b.line, b.message]), [
    [false, 0, 'Line 0 does not exist: the script has 5 lines'],
    [false, -5, 'Line -5 does not exist: the script has 5 lines'],
    [false, 6, 'Line 6 does not exist: the script has 5 lines'],
    [true, 3, undefined],
  ]);
  assert.equal((await a.request('configurationDone', {})).success, true);
  assert.equal((await launched).success, true);
  await a.event('stopped');
  const big = '9223372036854775807';
  for (const [command, args] of [
    ['variables', `{"variablesReference": 1, "start": ${big}, "count": 10}`],
    ['variables', `{"variablesReference": 1, "start": 0, "count": ${big}}`],
    ['variables', '{"variablesReference": 1, "start": -1}'],
    ['stackTrace', `{"threadId": 1, "startFrame": ${big}, "levels": ${big}}`],
    ['stackTrace', '{"threadId": 1, "levels": 18446744073709551615}'],
  ]) {
    const answer = await a.requestText(command, args);
    assert.equal(answer.success, false, `${command} ${args}`);
    assert.match(answer.message, /must be from 0 to 2147483647/);
  }
  const page = await a.requestText('variables', '{"variablesReference": 1, "start": 2, "count": 3}');
  assert.deepEqual(page.body.variables.map(v => v.name), ['V2', 'V3', 'V4']);
});

// setBreakpoints reads its breakpoints as the request is parsed; a request it does not know
// for one as it arrives (its command written with an escape) is read from its JSON values
// instead. Both give the same answers, refusals and ids.
withAdapter('setBreakpoints answers alike however its request is written', async (a, emu) => {
  const script = emu.write('bp.tvl', Array.from({ length: 20 }, (_, i) => `LET V5 = ${i}`));
  const some = [
    { line: 1, condition: 'V5 = "a\tb"', hitCondition: '>= 2' }, { line: 2, hitCondition: 'often' },
    { line: 0 }, { line: 3, logMessage: 'at {V5}' },
    ...Array.from({ length: 10 }, (_, i) => ({ line: i + 4 })), { line: 19, condition: 5 },
  ];
  const requests = [
    some,
    [{ line: 1 }, { line: 2, hitCondition: 7 }],   // the second cannot be read: the request is refused
    [{ line: 1 }, {}],
    some,                                          // the ids of the first again
    [],
  ].map(breakpoints => JSON.stringify({ source: { path: script }, breakpoints }));
  const answers = async (adapter, command) => {
    assert.equal((await adapter.request('initialize', {})).success, true);
    const got = [];
    for (const args of requests) {
      const { seq, request_seq, ...answer } = await adapter.requestText(command, args);
      got.push(answer);
    }
    return got;
  };
  const sieved = await answers(a, 'setBreakpoints');
  const whole = new RawAdapter(emu);
  const read = await answers(whole, 'setBreakpoint\\u0073');
  assert.equal(await whole.end(), 0);
  assert.deepEqual(read, sieved);
  const [first, badCondition, noLine, again] = sieved;
  assert.deepEqual(first.body.breakpoints.map(b => [b.id, b.message]), [
    [1, 'Takes effect when the script opens'], [2, 'A hit condition is N, >= N or % N'],
    [3, 'Line 0 does not exist'], [4, 'Takes effect when the script opens'],
    ...Array.from({ length: 8 }, (_, i) => [i + 5, 'Takes effect when the script opens']),
    [13, 'Sorry No Breakpoints Left. Toggle One Off & Try Again!'],
    [14, 'Sorry No Breakpoints Left. Toggle One Off & Try Again!'],
    [15, 'Sorry No Breakpoints Left. Toggle One Off & Try Again!'],
  ]);
  assert.equal(badCondition.message, "argument 'hitCondition' must be a string");
  assert.equal(noLine.message, "argument 'line' is missing");
  // The kept ones keep their ids; one refused on sight was not kept and gets the next.
  assert.deepEqual(again.body.breakpoints.slice(0, 12).map(b => b.id), [1, 2, 16, ...Array.from({ length: 9 }, (_, i) => i + 4)]);
});

withAdapter('70,000 breakpoints twice are answered, more than a script can hold are refused, and SIGTERM ends the adapter while its answers go unread', async (a, emu) => {
  const script = emu.write('many.tvl', Array.from({ length: 70000 }, (_, i) => `LET V5 = ${i}`));
  const small = emu.write('small.tvl', ['LET V5 = 1', 'LET V5 = 2']);
  const breakpoints = Array.from({ length: 70000 }, (_, i) => ({ line: (i % 900) + 1 }));
  assert.equal((await a.request('initialize', {})).success, true);
  for (let round = 0; round < 2; ++round) {
    const answer = (await a.request('setBreakpoints', { source: { path: script }, breakpoints })).body.breakpoints;
    assert.equal(answer.length, 70000);
    assert.equal(answer.filter(b => /No Breakpoints Left/.test(b.message)).length, 69990);
    assert.equal(new Set(answer.map(b => b.id)).size, 70000);
  }
  const refused = await a.request('setBreakpoints', { source: { path: small }, breakpoints });
  assert.equal(refused.success, false);
  assert.match(refused.message, /^70000 breakpoints for a script of 22 bytes/);
  // The adapter's answers fill the pipe that nobody reads; the signal still ends it.
  a.proc.stdout.pause();
  for (let i = 0; i < 3; ++i) a.request('setBreakpoints', { source: { path: script }, breakpoints }).catch(() => {});
  await sleep(200);
  a.proc.kill('SIGTERM');
  const ended = await Promise.race([a.exited.then(() => true), sleep(10000).then(() => false)]);
  assert.equal(ended, true);
  assert.match(a.err, /Signal 15/);
});

withAdapter('after the script has ended, a request whose command or type is no string is refused or passed over; disconnect is answered', async (a, emu) => {
  const script = emu.write('one.tvl', ['LET V5 = 1']);
  assert.equal((await a.request('initialize', {})).success, true);
  assert.equal((await a.request('launch', { program: script, cwd: emu.dir })).success, true);
  await a.event('initialized');
  assert.equal((await a.request('configurationDone', {})).success, true);
  await a.event('terminated');
  const seq = a.seq;
  a.frame(`{"seq":${a.seq++},"type":"request","command":7}`);
  a.frame(`{"seq":${a.seq++},"type":[1],"command":"threads"}`);
  assert.match((await a.answer(seq)).message, /the session has ended/);
  assert.equal((await a.request('disconnect', {})).success, true);
  assert.deepEqual(a.messages.filter(m => m.request_seq === seq + 1), []);
  assert.equal(await a.end(), 0);
});
