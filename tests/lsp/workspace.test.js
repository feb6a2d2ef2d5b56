// tvldebug --lsp over a workspace folder of scripts that invoke each other: workspace symbols,
// the call hierarchy, the references and the rename of a script, and semantic tokens.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { rpc, withServer, range } = require('./support');

const sortBy = (list, key) => [...list].sort((a, b) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0));

// Every way of invoking, a name in another letter case, one in a folder of its own and one
// that names no script.
function writeScripts(server) {
  fs.mkdirSync(path.join(server.dir, 'lib'));
  server.write('MAIN.TVL', [
    ':START',               // 0
    'CALL sub.tvl x',       // 1
    'INVOKE HELPER.TVL',    // 2
    'X HELPER.TVL',         // 3
    'SUB.TVL a b',          // 4  implicit
    'C lib/NEXT.TVL',       // 5
    'CALL NOSUCH.TVL',      // 6
    'STOP',                 // 7
  ]);
  server.write('SUB.TVL', [':SUBLOOP', 'CALL ./SUB.TVL', 'RETURN']);
  server.write('HELPER.TVL', [':TOP', 'CALL SUB.TVL', 'RETURN']);
  server.write('lib/NEXT.TVL', [':LAST_STEP', 'STOP']);
  server.write('notes.txt', [':NOTASCRIPT']);
}

withServer('workspace symbols: the labels of every script of the folder, open ones as edited, by prefix or letters in order; the disk followed', { workspace: true }, async server => {
  writeScripts(server);
  const { uri } = await server.open('MAIN.TVL');
  const symbols = async query => (await server.request(rpc.WorkspaceSymbolRequest.type, { query }))
    .map(s => [s.name, path.relative(server.dir, s.location.uri.slice(7)), s.location.range.start.line]);
  const cases = [
    ['', [['LAST_STEP', 'lib/NEXT.TVL', 0], ['START', 'MAIN.TVL', 0], ['SUBLOOP', 'SUB.TVL', 0], ['TOP', 'HELPER.TVL', 0]]],
    ['s', [['START', 'MAIN.TVL', 0], ['SUBLOOP', 'SUB.TVL', 0], ['LAST_STEP', 'lib/NEXT.TVL', 0]]],   // prefix first
    ['slp', [['SUBLOOP', 'SUB.TVL', 0]]],
    ['tp', [['LAST_STEP', 'lib/NEXT.TVL', 0], ['TOP', 'HELPER.TVL', 0]]],
    ['xyz', []],
    ['S'.repeat(17), []],
  ];
  for (const [query, want] of cases) {
    const got = await symbols(query);
    assert.deepEqual(query === '' ? sortBy(got, s => s[0]) : got, query === '' ? sortBy(want, s => s[0]) : want, query);
  }
  // The open document as edited; files changed, added and removed on disk.
  await server.change(uri, [{ range: range(7, 0, 7, 4), text: ':STOPPED' }]);
  server.write('HELPER.TVL', ['RETURN', ':TOP2']);
  server.write('lib/NEW.TVL', [':SECOND']);
  fs.rmSync(path.join(server.dir, 'SUB.TVL'));
  assert.deepEqual(await symbols('s'), [['SECOND', 'lib/NEW.TVL', 0], ['START', 'MAIN.TVL', 0], ['STOPPED', 'MAIN.TVL', 7],
                                        ['LAST_STEP', 'lib/NEXT.TVL', 0]]);
  assert.deepEqual(await symbols('top'), [['TOP2', 'HELPER.TVL', 1], ['STOPPED', 'MAIN.TVL', 7]]);
});

withServer('workspace folders: none named, those of the open documents (not their subfolders); then those the client adds and removes', {}, async server => {
  fs.mkdirSync(path.join(server.dir, 'open/sub'), { recursive: true });
  fs.mkdirSync(path.join(server.dir, 'other/sub'), { recursive: true });
  server.write('open/sub/D.TVL', [':IN_OPEN_SUB']);
  server.write('other/sub/E.TVL', [':IN_OTHER_SUB']);
  server.write('open/A.TVL', [':IN_OPEN']);
  server.write('open/B.TVL', [':IN_OPEN_TOO']);
  server.write('other/C.TVL', [':IN_OTHER']);
  await server.open('open/A.TVL');
  const names = async () => (await server.request(rpc.WorkspaceSymbolRequest.type, { query: 'in' })).map(s => s.name);
  assert.deepEqual(await names(), ['IN_OPEN', 'IN_OPEN_TOO']);
  const folders = (key, dir) => ({ event: { added: [], removed: [], [key]: [{ uri: server.uri(dir), name: dir }] } });
  server.conn.sendNotification(rpc.DidChangeWorkspaceFoldersNotification.type, folders('added', 'other'));
  assert.deepEqual(await names(), ['IN_OPEN', 'IN_OTHER', 'IN_OTHER_SUB']);   // the client's folders, and every open document
  server.conn.sendNotification(rpc.DidChangeWorkspaceFoldersNotification.type, folders('removed', 'other'));
  assert.deepEqual(await names(), ['IN_OPEN', 'IN_OPEN_TOO']);
});

withServer('call hierarchy: every way of invoking, incoming with the lines, outgoing; an edit followed', { workspace: true }, async server => {
  writeScripts(server);
  const { uri } = await server.open('MAIN.TVL');
  const prepare = async (line, character) => server.request(rpc.CallHierarchyPrepareRequest.type, server.at(uri, line, character));
  const name = item => path.relative(server.dir, item.uri.slice(7));
  const lines = ranges => ranges.map(r => [r.start.line, r.start.character, r.end.character]);
  const [sub] = await prepare(1, 7);
  assert.deepEqual([sub.name, name(sub), sub.kind], ['SUB.TVL', 'SUB.TVL', 1]);
  assert.equal(await prepare(6, 7), null);               // no such script
  assert.equal(name((await prepare(7, 1))[0]), 'MAIN.TVL');   // elsewhere: the script itself
  const incoming = async item => (await server.request(rpc.CallHierarchyIncomingCallsRequest.type, { item }))
    .map(c => [name(c.from), lines(c.fromRanges)]);
  assert.deepEqual(await incoming(sub), [['HELPER.TVL', [[1, 5, 12]]], ['MAIN.TVL', [[1, 5, 12], [4, 0, 7]]],
                                         ['SUB.TVL', [[1, 5, 14]]]]);
  const [main] = await prepare(0, 0);
  const outgoing = (await server.request(rpc.CallHierarchyOutgoingCallsRequest.type, { item: main }))
    .map(c => [name(c.to), lines(c.fromRanges)]);
  assert.deepEqual(outgoing, [['SUB.TVL', [[1, 5, 12], [4, 0, 7]]], ['HELPER.TVL', [[2, 7, 17], [3, 2, 12]]],
                              ['lib/NEXT.TVL', [[5, 2, 14]]]]);
  // The open document's edit counts at once, the files on disk as they are.
  await server.change(uri, [{ range: range(4, 0, 4, 7), text: 'STOP' }]);
  assert.deepEqual(await incoming(sub), [['HELPER.TVL', [[1, 5, 12]]], ['MAIN.TVL', [[1, 5, 12]]], ['SUB.TVL', [[1, 5, 14]]]]);
});

withServer('references and rename of a script: every invocation, the file renamed with them', { workspace: true, renames: true }, async server => {
  writeScripts(server);
  const { uri } = await server.open('MAIN.TVL');
  const places = list => list.map(l => [path.relative(server.dir, l.uri.slice(7)), l.range.start.line, l.range.start.character]);
  const refs = await server.request(rpc.ReferencesRequest.type, { ...server.at(uri, 4, 2), context: { includeDeclaration: true } });
  assert.deepEqual(places(refs), [['SUB.TVL', 0, 0], ['HELPER.TVL', 1, 5], ['MAIN.TVL', 1, 5], ['MAIN.TVL', 4, 0], ['SUB.TVL', 1, 5]]);
  assert.deepEqual(await server.request(rpc.ReferencesRequest.type, { ...server.at(uri, 6, 7), context: { includeDeclaration: true } }), []);

  const prepared = await server.request(rpc.PrepareRenameRequest.type, server.at(uri, 5, 8));
  assert.deepEqual(prepared, { range: range(5, 6, 5, 14), placeholder: 'NEXT.TVL' });   // the file's own name
  const edit = await server.request(rpc.RenameRequest.type, { ...server.at(uri, 1, 7), newName: 'WORKER.TVL' });
  const steps = edit.documentChanges.map(c => c.kind === 'rename'
    ? ['rename', path.relative(server.dir, c.oldUri.slice(7)), path.relative(server.dir, c.newUri.slice(7))]
    : [path.relative(server.dir, c.textDocument.uri.slice(7)), c.textDocument.version,
       c.edits.map(e => [e.range.start.line, e.range.start.character, e.range.end.character, e.newText])]);
  assert.deepEqual(steps, [
    ['HELPER.TVL', null, [[1, 5, 12, 'WORKER.TVL']]],
    ['MAIN.TVL', 1, [[1, 5, 12, 'WORKER.TVL'], [4, 0, 7, 'WORKER.TVL']]],
    ['SUB.TVL', null, [[1, 7, 14, 'WORKER.TVL']]],
    ['rename', 'SUB.TVL', 'WORKER.TVL'],
  ]);
  const refused = [['helper.tvl', /exists already/], ['lib/X.TVL', /file name in its folder/], ['TWO WORDS', /no blanks/], ['', /file name/]];
  for (const [newName, why] of refused)
    await assert.rejects(server.request(rpc.RenameRequest.type, { ...server.at(uri, 1, 7), newName }), e => why.test(e.message), newName);
  // a label is renamed as before
  const label = await server.request(rpc.RenameRequest.type, { ...server.at(uri, 0, 2), newName: 'BEGIN' });
  assert.deepEqual(Object.keys(label.changes), [uri]);
});

withServer('a client that renames no files: a script\'s rename refused with the reason', { workspace: true }, async server => {
  writeScripts(server);
  const { uri } = await server.open('MAIN.TVL');
  for (const request of [server.request(rpc.PrepareRenameRequest.type, server.at(uri, 1, 7)),
                         server.request(rpc.RenameRequest.type, { ...server.at(uri, 1, 7), newName: 'W.TVL' })])
    await assert.rejects(request, e => /does not rename files/.test(e.message));
});

withServer('semantic tokens: every kind at its place, by the legend; a range; UTF-16 columns', {}, async server => {
  const lines = [
    '; a comment',                              // 0
    ':LOOP the rest',                           // 1
    'LET V1 = V2 + 10 AND NOT V3',              // 2
    "DISPLAY 'it''s $1^M' $$2",                 // 3
    'GOTO LOOP',                                // 4
    'ON HOST GOSUB LOOP',                       // 5
    'READHOST 0:30 V4 UNTIL \'>\'',             // 6
    'CALL SUB.TVL $2',                          // 7
    'SUB.TVL a',                                // 8
    "TRANSMIT 'é^M'",                           // 9
    'DISPLAY it\'s V1',                         // 10
  ];
  const { uri } = await server.open('T.TVL', lines);
  const legend = server.init.capabilities.semanticTokensProvider.legend;
  const decode = data => {
    const out = [];
    for (let i = 0, line = 0, start = 0; i < data.length; i += 5) {
      line += data[i];
      start = data[i] === 0 ? start + data[i + 1] : data[i + 1];
      const text = lines[line].slice(start, start + data[i + 2]);
      out.push([line, text, legend.tokenTypes[data[i + 3]], data[i + 4] ? legend.tokenModifiers[0] : '']);
    }
    return out;
  };
  const full = decode((await server.request(rpc.SemanticTokensRequest.type, { textDocument: { uri } })).data);
  const k = 'keyword', f = 'function', v = 'variable', n = 'number', s = 'string';
  assert.deepEqual(full, [
    [0, '; a comment', 'comment', ''],
    [1, 'LOOP', f, 'definition'], [1, 'the rest', 'comment', ''],
    [2, 'LET', k, ''], [2, 'V1', v, ''], [2, 'V2', v, ''], [2, '10', n, ''], [2, 'AND', k, ''], [2, 'NOT', k, ''], [2, 'V3', v, ''],
    [3, 'DISPLAY', k, ''], [3, "'it''s ", s, ''], [3, '$1', 'parameter', ''], [3, '^M', 'regexp', ''], [3, "'", s, ''],
    [4, 'GOTO', k, ''], [4, 'LOOP', f, ''],
    [5, 'ON', k, ''], [5, 'GOSUB', k, ''], [5, 'LOOP', f, ''],
    [6, 'READHOST', k, ''], [6, '0', n, ''], [6, '30', n, ''], [6, 'V4', v, ''], [6, 'UNTIL', k, ''], [6, "'>'", s, ''],
    [7, 'CALL', k, ''], [7, 'SUB.TVL', 'namespace', ''], [7, '$2', 'parameter', ''],
    [8, 'SUB.TVL', 'namespace', ''],
    [9, 'TRANSMIT', k, ''], [9, "'é", s, ''], [9, '^M', 'regexp', ''], [9, "'", s, ''],
    [10, 'DISPLAY', k, ''],
  ]);
  const part = await server.request(rpc.SemanticTokensRangeRequest.type, { textDocument: { uri }, range: range(4, 0, 5, 3) });
  assert.deepEqual(decode(part.data), full.filter(t => t[0] === 4 || t[0] === 5));
});
