// tvldebug --lsp on documents of 10 MB, many lines or one line: checked within the bounds
// of the check, answered (semantic tokens too), and their memory given back when they close (slow: the client and
// the server parse 20 MB of JSON a round).
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { rpc, withServer } = require('./support');

withServer('10 MB of text and a document of one 10 MB line: checked within bounds, memory given back', {}, async server => {
  const lines = '; a comment line of some length to fill ten megabytes\n'.repeat(200000);
  const oneLine = 'DISPLAY ' + 'x'.repeat(10 << 20);
  const rss = () => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${server.proc.pid}/status`, 'utf8'))[1]);
  let first = 0;
  for (let round = 0; round < 3; ++round) {
    const many = await server.open('MANY.TVL', lines);
    assert.deepEqual(many.diagnostics, []);
    const one = await server.open('ONE.TVL', oneLine);
    assert.equal(one.diagnostics[0].code, 'cut-line');
    assert.equal(one.diagnostics.length, 1 + 100);   // then the limit of findings a script
    const h = await server.request(rpc.HoverRequest.type, server.at(one.uri, 0, 5 << 20));
    assert.equal(h, null);
    if (round === 0) {   // a token a comment line; of the long line only its first 199 characters
      const tokens = async uri => (await server.request(rpc.SemanticTokensRequest.type, { textDocument: { uri } })).data;
      assert.equal((await tokens(many.uri)).length, 200000 * 5);
      assert.deepEqual(await tokens(one.uri), [0, 0, 7, 0, 0]);
    }
    for (const uri of [many.uri, one.uri])
      server.conn.sendNotification(rpc.DidCloseTextDocumentNotification.type, { textDocument: { uri } });
    await server.open('A.TVL', ['STOP']);
    if (round === 0) first = rss();
  }
  assert.ok(rss() < first + 40000, `resident set grew from ${first} to ${rss()} KiB`);
});
