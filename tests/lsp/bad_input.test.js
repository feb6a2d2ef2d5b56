// tvldebug --lsp on bad input: broken frames, huge documents, positions and changes that do
// not fit, documents that are no file or no script, requests that cannot be served. Each
// gets an error response or one line on standard error, and the server goes on.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const { rpc, startServer, withServer, range, sleep } = require('./support');
const { readFrames } = require('../support/frames');

// The server still answers: a hover on an open document.
async function answers(server, uri) {
  await server.request(rpc.HoverRequest.type, server.at(uri, 0, 0));
}

async function stderrMatches(server, pattern) {
  for (let i = 0; i < 100 && !pattern.test(server.stderr()); ++i) await sleep(20);
  assert.match(server.stderr(), pattern);
}

withServer('broken frames and messages are reported on standard error and passed over', {}, async server => {
  const { uri } = await server.open('A.TVL', ['STOP']);
  const cases = [
    ['X-Foo: 1\r\n\r\n{"jsonrpc":"2.0","id":99,"method":"shutdown"}', /header without Content-Length/],
    ['Content-Length: 5\r\n\r\n[1,2]', /not a JSON object/],
    ['Content-Length: 7\r\n\r\n{"a":,}', /not JSON/],
  ];
  for (const [bytes, want] of cases) {
    server.proc.stdin.write(bytes);
    await stderrMatches(server, want);
    await answers(server, uri);
  }
});

test('a message too large is skipped as it arrives; the server ends when its input closes', { timeout: 30000 }, async () => {
  const server = await startServer();
  const { uri } = await server.open('A.TVL', ['STOP']);
  server.proc.stdin.write('Content-Length: 67108865\r\n\r\n');
  await stderrMatches(server, /message of 67108865 bytes refused \(at most 67108864\)/);
  const chunk = 'x'.repeat(1 << 20);
  for (let i = 0; i < 64; ++i) server.proc.stdin.write(chunk);
  server.proc.stdin.write('x');
  await answers(server, uri);
  server.proc.stdin.end();
  assert.equal(await server.exited, 1);   // no shutdown came
  server.conn.dispose();
  fs.rmSync(server.dir, { recursive: true, force: true });
});

// What the server writes, taken apart beside the client's own reader: answers the client
// did not ask for (to ids it never sent, or to no id) are seen here.
function rawAnswers(server) {
  const messages = [];
  readFrames(server.proc.stdout, m => messages.push(m));
  // The answers that `predicate` takes, once there are `count` of them.
  return async (predicate, what, count = 1) => {
    for (let i = 0; i < 500; ++i) {
      const found = messages.filter(predicate);
      if (found.length >= count) return found;
      await sleep(20);
    }
    throw new Error(`no answer ${what}; stderr: ${server.stderr()}`);
  };
}

const frame = body => `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
const nested = (levels, open, close) => open.repeat(levels) + '0' + close.repeat(levels);

withServer('messages nested 200,000 deep are answered with Invalid Request for their id, and the server goes on', {}, async server => {
  const answered = rawAnswers(server);
  const { uri } = await server.open('A.TVL', ['STOP']);
  const deepObjects = nested(200000, '{"":', '}'), deepArrays = nested(200000, '[', ']');
  const hover = `"method":"textDocument/hover","params":{"textDocument":{"uri":"${uri}"},"position":{"line":0,"character":0}}`;
  const cases = [
    ['objects in the params', `{"jsonrpc":"2.0","id":9001,"method":"textDocument/hover","params":${deepObjects}}`, 9001],
    ['arrays in the params, the id after them', `{"jsonrpc":"2.0","method":"textDocument/hover","params":{"x":${deepArrays}},"id":"deep"}`, 'deep'],
    ['arrays as the id', `{"jsonrpc":"2.0","id":${deepArrays},${hover}}`, null],
    ['objects as the id', `{"jsonrpc":"2.0","id":${deepObjects},${hover}}`, null],
    ['a didOpen with a nested member', `{"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"${server.uri('B.TVL')}","languageId":"tvl","version":1,"text":"STOP\\n","x":${deepArrays}}}}`, null],
  ];
  let nulls = 0;
  for (const [name, body, id] of cases) {
    server.proc.stdin.write(frame(body));
    const want = id === null ? ++nulls : 1;
    const error = (await answered(m => m.id === id && m.error, name, want))[want - 1];
    assert.equal(error.error.code, -32600, name);
    assert.match(error.error.message, /nested more than 128 arrays and objects deep/, name);
    await answers(server, uri);
  }
  assert.equal(server.stderr().match(/nested more than 128/g).length, cases.length);
  // the refused didOpen opened nothing
  await assert.rejects(server.request(rpc.HoverRequest.type, server.at(server.uri('B.TVL'), 0, 0)), /not open/);
});

withServer('a Content-Length beyond the cap is refused alike whatever its size, and the message after it is served', {}, async server => {
  const { uri } = await server.open('A.TVL', ['STOP']);
  for (const digits of ['1099511627776', '1099511627777', '18446744073709551616', '1' + '0'.repeat(30)]) {
    server.proc.stdin.write(`Content-Length: ${digits}\r\n\r\n`);
    await answers(server, uri);
    assert.match(server.stderr(), new RegExp(`message of ${digits} bytes refused \\(at most 67108864\\)`));
  }
});

withServer('requests that cannot be served get error responses', {}, async server => {
  const { uri } = await server.open('A.TVL', ['STOP']);
  const cases = [
    ['textDocument/hover', { textDocument: { uri } }, -32602, /position/],
    ['textDocument/hover', server.at('file:///never/opened.tvl', 0, 0), -32602, /not open/],
    ['textDocument/hover', { textDocument: { uri }, position: { line: -1, character: 0 } }, -32602, /numbers from 0/],
    ['textDocument/definition', { textDocument: { uri: 7 }, position: { line: 0, character: 0 } }, -32602, /must be a string/],
    ['no/suchMethod', {}, -32601, /unknown method/],
    ['initialize', { capabilities: {} }, -32600, /twice/],
    ['workspace/symbol', { query: 7 }, -32602, /query text/],
    ['callHierarchy/incomingCalls', {}, -32602, /without its item/],
    ['callHierarchy/outgoingCalls', { item: { name: 'A' } }, -32602, /without its uri/],
    ['textDocument/prepareCallHierarchy', { textDocument: { uri } }, -32602, /position/],
    ['textDocument/semanticTokens/range', { textDocument: { uri } }, -32602, /needs a range/],
  ];
  for (const [method, params, code, message] of cases)
    await assert.rejects(server.conn.sendRequest(method, params), e => e.code === code && message.test(e.message), method);
  // positions beyond the document are taken as its end
  const h = await server.request(rpc.HoverRequest.type, server.at(uri, 1000, 1000));
  assert.equal(h, null);
});

withServer('changes out of order, for a document never opened, or with positions beyond it', {}, async server => {
  const { uri } = await server.open('A.TVL', [':A', 'GOTO A']);
  const notify = params => server.conn.sendNotification(rpc.DidChangeTextDocumentNotification.type, params);
  notify({ textDocument: { uri, version: 1 }, contentChanges: [{ text: 'GOTO NONE\n' }] });
  await stderrMatches(server, /to version 1 after version 1: out of order, ignored/);
  notify({ textDocument: { uri: server.uri('NEVER.TVL'), version: 2 }, contentChanges: [{ text: 'x' }] });
  await stderrMatches(server, /NEVER\.TVL, which is not open: ignored/);
  // of two changes, the second cannot be made: neither is
  notify({ textDocument: { uri, version: 2 }, contentChanges: [{ range: range(0, 0, 0, 2), text: ':B' },
                                                               { range: { start: { line: -1, character: 0 } }, text: 'x' }] });
  await stderrMatches(server, /numbers from 0/);
  // the refused changes left the text alone; one beyond the end appends
  const now = await server.change(uri, [{ range: range(99, 99, 120, 0), text: 'GOTO B\n' }]);
  assert.deepEqual(now.map(d => [d.range, d.code]), [[range(2, 5, 2, 6), 'undefined-label']]);
});

withServer('a URI that is no file, a binary file, an empty one, a CALL cycle of one', {}, async server => {
  const untitled = await server.open('untitled:Untitled-1', ['GOTO X']);
  assert.deepEqual(untitled.diagnostics.map(d => d.code), ['undefined-label']);
  await stderrMatches(server, /untitled:Untitled-1 names no file/);
  const binary = await server.open('BIN.TVL', '\u007fELF\u0002\u0001\u0001\u0000\u0000\u0000');
  assert.deepEqual(binary.diagnostics.map(d => [d.range.start, d.code]), [[{ line: 0, character: 4 }, 'no-script']]);
  const empty = await server.open('EMPTY.TVL', '');
  assert.deepEqual(empty.diagnostics.map(d => d.code), ['empty-file']);
  const self = await server.open('SELF.TVL', ['CALL SELF.TVL']);
  assert.deepEqual(self.diagnostics.map(d => d.code), ['invocation-cycle']);
});

withServer('a document not saved is checked from its buffer, though a place the search looks in holds a script of its name', {}, async server => {
  // The search joins an absolute name to the server's folder: a file there must not stand in.
  const unsaved = path.join(server.dir, 'gone', 'NEW.TVL');
  fs.mkdirSync(path.join(server.dir, server.dir, 'gone'), { recursive: true });
  fs.writeFileSync(path.join(server.dir, unsaved), 'STOP\n');
  const { diagnostics } = await server.open('file://' + unsaved, ['GOTO X']);
  assert.deepEqual(diagnostics.map(d => d.code), ['undefined-label']);
});
