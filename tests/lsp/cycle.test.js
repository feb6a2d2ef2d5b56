// tvldebug --lsp on many open scripts that CALL each other in one ring: each script is read
// once a check, a request is answered while a check runs, and the end of the input ends the
// server at once; a cycle that several checks close is published once.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const test = require('node:test');
const { isDeepStrictEqual } = require('node:util');
const { rpc, startServer, range, sleep } = require('./support');

// Replaces the first four characters of `line` with `text`, as version `version`.
function edit(server, uri, version, line, text) {
  server.conn.sendNotification(rpc.DidChangeTextDocumentNotification.type, {
    textDocument: { uri, version }, contentChanges: [{ range: range(line, 0, line, 4), text }],
  });
}

// An edit, `pause` ms for its check to start, and the input closed: the server ends within
// `within` ms, with status 1 (the end of the input without shutdown).
async function endsDuringCheck(server, uri, version, line, text, pause, within) {
  edit(server, uri, version, line, text);
  await sleep(pause);
  const closed = Date.now();
  server.proc.stdin.end();
  const code = await new Promise(resolve => {
    const timer = setTimeout(() => resolve('hung'), 5000);
    server.exited.then(c => { clearTimeout(timer); resolve(c); });
  });
  assert.equal(code, 1);
  assert.ok(Date.now() - closed < within, `the server ended ${Date.now() - closed} ms after its input`);
}

function end(server) {
  server.proc.kill('SIGKILL');
  server.conn.dispose();
  fs.rmSync(server.dir, { recursive: true, force: true });
}

const COUNT = 300;
const name = k => `S${String(k % COUNT).padStart(3, '0')}.TVL`;

test(`${COUNT} open scripts in a CALL cycle: a hover after an edit is answered at once, the findings stay right`, { timeout: 60000 }, async () => {
  const server = await startServer({ delay: 200 });
  try {
    const uris = [];
    for (let k = 0; k < COUNT; ++k) uris.push(server.write(name(k), [`; script ${k}`, `CALL ${name(k + 1)}`, 'STOP']));
    for (const uri of uris)
      server.conn.sendNotification(rpc.DidOpenTextDocumentNotification.type,
                                   { textDocument: { uri, languageId: 'tvl', version: 1, text: fs.readFileSync(uri.slice(7), 'utf8') } });
    // Once all are open, each script's own check closes the ring at the CALL into it, in the
    // script before it.
    const cycle = [[range(1, 5, 1, 13), 'invocation-cycle']];
    const codes = diagnostics => diagnostics.map(d => [d.range, d.code]).sort((x, y) => x[0].start.line - y[0].start.line);
    await server.request(rpc.HoverRequest.type, server.at(uris[0], 1, 1));   // all are open
    for (const uri of uris)
      for (let i = 0; !isDeepStrictEqual(codes(await server.diagnostics(uri, i)), cycle); ++i);

    const edited = server.diagnostics(uris[7], server.count(uris[7]), 2);
    edit(server, uris[7], 2, 2, 'GOTO NOWHERE');
    await sleep(500);
    const asked = Date.now();
    await server.request(rpc.HoverRequest.type, server.at(uris[7], 1, 1));
    const took = Date.now() - asked;
    assert.ok(took < 1000, `the hover was answered after ${took} ms`);
    assert.deepEqual(codes(await edited), [...cycle, [range(2, 5, 2, 12), 'undefined-label']]);
    await endsDuringCheck(server, uris[7], 3, 2, 'GOTO', 250, 2000);
  } finally {
    end(server);
  }
});

test('a slow check (thousands of names looked for in vain) is abandoned for a request and for the end of the input', { timeout: 60000 }, async () => {
  const server = await startServer({ delay: 200 });
  try {
    const SCRIPTS = 50;   // about a second of search on a quiet machine
    const root = [];
    for (let i = 0; i < SCRIPTS; ++i) {
      const lines = [];
      for (let j = 0; j < 99; ++j) lines.push(`CALL NOSUCH${i}_${j}.TVL`);
      server.write(`U${i}.TVL`, lines);
      root.push(`CALL U${i}.TVL`);
    }
    const uri = server.write('ROOT.TVL', [...root, 'STOP']);
    const edited = server.diagnostics(uri, 0, 2);
    server.conn.sendNotification(rpc.DidOpenTextDocumentNotification.type,
                                 { textDocument: { uri, languageId: 'tvl', version: 1, text: fs.readFileSync(uri.slice(7), 'utf8') } });
    edit(server, uri, 2, SCRIPTS, 'GOTO NOWHERE');
    await sleep(500);
    const asked = Date.now();
    await server.request(rpc.HoverRequest.type, server.at(uri, 0, 1));
    const took = Date.now() - asked;
    assert.ok(took < 300, `the hover was answered after ${took} ms`);
    // Checked again after the pause, to its end.
    assert.deepEqual((await edited).map(d => [d.range, d.code]), [[range(SCRIPTS, 5, SCRIPTS, 12), 'undefined-label']]);
    await endsDuringCheck(server, uri, 3, SCRIPTS, 'STOP', 300, 1000);
  } finally {
    end(server);
  }
});

test('a cycle that two open scripts\' checks both close is published once at its place, naming the script as the client opened it', async () => {
  const server = await startServer();
  try {
    // A (outside the cycle) reaches it by ./B.TVL, C closes it by b.tvl; the client opens all
    // three through a link to their folder.
    fs.mkdirSync(`${server.dir}/real`);
    fs.symlinkSync(`${server.dir}/real`, `${server.dir}/link`);
    server.write('real/A.TVL', ['CALL ./B.TVL', 'STOP']);
    server.write('real/B.TVL', ['CALL C.TVL', 'STOP']);
    server.write('real/C.TVL', ['CALL b.tvl', 'STOP']);
    const b = await server.open('link/B.TVL');
    const c = await server.open('link/C.TVL');
    const cAfter = server.count(c.uri);
    await server.open('link/A.TVL');   // checked on its own: its walk closes the cycle in C too
    const found = await server.diagnostics(c.uri, cAfter);
    assert.deepEqual(found.map(d => [d.range, d.code]), [[range(0, 5, 0, 10), 'invocation-cycle']]);
    assert.match(found[0].message, new RegExp(`^${server.dir}/link/B\\.TVL is invoked again`));
    assert.match((await server.diagnostics(b.uri, server.count(b.uri) - 1))[0].message, new RegExp(`^${server.dir}/link/C\\.TVL is invoked again`));
  } finally {
    end(server);
  }
});
