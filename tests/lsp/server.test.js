// tvldebug --lsp driven by a real LSP client: the life cycle and the position encodings,
// diagnostics as edits add and remove a mistake, text beyond ASCII, two scripts that CALL
// each other, hover, completion and the navigation requests.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { rpc, startServer, withServer, range } = require('./support');

test('initialize takes UTF-8 where the client offers it, else UTF-16; shutdown, then requests are refused', async () => {
  const cases = [
    { offered: ['utf-8', 'utf-16'], want: 'utf-8' },
    { offered: ['utf-32', 'utf-16'], want: 'utf-16' },
    { offered: undefined, want: 'utf-16' },
  ];
  for (const c of cases) {
    const server = await startServer({ encodings: c.offered });
    assert.equal(server.init.capabilities.positionEncoding, c.want, JSON.stringify(c.offered));
    assert.equal(server.init.capabilities.textDocumentSync.change, 2);   // incremental
    assert.equal(await server.stop(), 0);
  }
  const server = await startServer();
  const { uri } = await server.open('A.TVL', ['STOP']);
  await server.request(rpc.ShutdownRequest.type);
  await assert.rejects(server.request(rpc.HoverRequest.type, server.at(uri, 0, 0)),
                       e => e.code === -32600 && /after shutdown/.test(e.message));
  server.conn.sendNotification(rpc.ExitNotification.type);
  assert.equal(await server.exited, 0);
  // exit without shutdown: status 1, as the protocol says
  const abrupt = await startServer();
  abrupt.conn.sendNotification(rpc.ExitNotification.type);
  assert.equal(await abrupt.exited, 1);
});

withServer('diagnostics: a mistake at its word with severity and code; edits add and remove it', {}, async server => {
  const { uri, diagnostics } = await server.open('MAIN.TVL', [':TOP', 'GOTO  MISSING', '  :top again', 'STOP']);
  assert.deepEqual(diagnostics.map(d => [d.range, d.severity, d.code]), [
    [range(1, 6, 1, 13), 1, 'undefined-label'],
    [range(2, 2, 2, 6), 2, 'duplicate-label'],
  ]);
  assert.match(diagnostics[0].message, /GOTO target MISSING: no label/);
  // the first label renamed to the target: the error goes, and the second label is alone
  let now = await server.change(uri, [{ range: range(0, 1, 0, 4), text: 'MISSING' }]);
  assert.deepEqual(now, []);
  // a line with a mistake added, a line of the emulator's that it refuses
  now = await server.change(uri, [{ range: range(3, 0, 3, 0), text: 'ELSE\nLET V1 = (\n' }]);
  assert.deepEqual(now.map(d => [d.range, d.code]), [[range(3, 0, 3, 4), 'unpaired-block'],
                                                     [range(4, 10, 4, 10), 'refused-form']]);
  // the whole text at once
  now = await server.change(uri, [{ text: ':A\nGOTO A\n' }]);
  assert.deepEqual(now, []);
  // closing clears them
  const after = server.count(uri);
  server.conn.sendNotification(rpc.DidCloseTextDocumentNotification.type, { textDocument: { uri } });
  assert.deepEqual(await server.diagnostics(uri, after), []);
});

withServer('with a long pause after a change, an opened and a saved document are checked at once', { delay: 60000 }, async server => {
  const { uri, diagnostics } = await server.open('SLOW.TVL', ['GOTO NOWHERE']);
  assert.deepEqual(diagnostics.map(d => d.code), ['undefined-label']);
  const after = server.count(uri);
  server.conn.sendNotification(rpc.DidChangeTextDocumentNotification.type,
                               { textDocument: { uri, version: 2 }, contentChanges: [{ text: ':NOWHERE\nGOTO NOWHERE\n' }] });
  server.conn.sendNotification(rpc.DidSaveTextDocumentNotification.type, { textDocument: { uri } });
  assert.deepEqual(await server.diagnostics(uri, after), []);   // within 20 s, not after the 60 s pause
});

for (const encoding of ['utf-16', 'utf-8']) {
  withServer(`text beyond ASCII: positions in ${encoding} code units`, { encodings: [encoding] }, async server => {
    // é is 2 bytes and 1 UTF-16 unit, the emoji 4 bytes and 2 units
    const units = encoding === 'utf-8' ? { e: 2, smile: 4 } : { e: 1, smile: 2 };
    const before = 10 + units.e + units.smile;   // LET V1 = 'é😀
    const { uri, diagnostics } = await server.open('U.TVL', ["LET V1 = 'é😀' + V150+1", 'STOP']);
    assert.deepEqual(diagnostics.map(d => d.range), [range(0, before + 4, 0, before + 8)]);
    // an edit just after the emoji: its position counted the same way
    const now = await server.change(uri, [{ range: range(0, before, 0, before), text: 'ü' }]);
    assert.deepEqual(now.map(d => d.range), [range(0, before + 5 + (encoding === 'utf-8' ? 1 : 0),
                                                     0, before + 9 + (encoding === 'utf-8' ? 1 : 0))]);
    const hover = await server.request(rpc.HoverRequest.type, server.at(uri, 0, now[0].range.start.character + 1));
    assert.match(hover.contents.value, /Beyond the emulator's 100 variables/);
    assert.deepEqual(hover.range, now[0].range);
  });
}

withServer('edits across line ends of every kind keep the lines where the editor has them', {}, async server => {
  // Labels on every line, so that the outline shows where the server's lines start.
  let text = ':A\r\n:B\r:C\n:D\r\n\r\n:E';
  const { uri } = await server.open('CRLF.TVL', text);
  const position = offset => {
    const before = text.slice(0, offset).split(/\r\n|\r|\n/);
    return { line: before.length - 1, character: before[before.length - 1].length };
  };
  const edits = [
    [2, 2, '\n'],            // an LF between :A and its CR LF
    [0, 0, ':Z\r'],          // a lone CR before everything
    [3, 3, '\n'],            // an LF right after that CR: they become one line end
    [9, 12, ''],              // a line end and a label taken out
    [5, 5, 'X\r\n:Y\n:W'], // lines inserted in the middle of a label
  ];
  for (const [from, to, inserted] of edits) {
    const range = { start: position(from), end: position(to) };
    // the editor's positions never fall between a CR and its LF
    text = text.slice(0, from) + inserted + text.slice(to);
    await server.change(uri, [{ range, text: inserted }]);
    const symbols = await server.request(rpc.DocumentSymbolRequest.type, { textDocument: { uri } });
    const want = [];
    text.split(/\r\n|\r|\n/).forEach((line, n) => { if (/^:\S/.test(line)) want.push([line.slice(1).toUpperCase(), n]); });
    assert.deepEqual(symbols.map(s => [s.name, s.selectionRange.start.line]), want, JSON.stringify(text));
  }
});

withServer('two scripts that CALL each other: buffers followed, the cycle on both, a change in one updates the other', {}, async server => {
  server.write('A.TVL', ['; script A', 'CALL B.TVL', 'STOP']);
  server.write('B.TVL', ['CALL A.TVL']);
  const a = await server.open('A.TVL');
  assert.deepEqual(a.diagnostics, []);   // from A, the cycle closes in B, which is not open
  const aAfter = server.count(a.uri);
  const b = await server.open('B.TVL');
  assert.deepEqual(b.diagnostics.map(d => [d.range, d.code]), [[range(0, 5, 0, 10), 'invocation-cycle']]);
  const aNow = await server.diagnostics(a.uri, aAfter);
  assert.deepEqual(aNow.map(d => [d.range, d.code]), [[range(1, 5, 1, 10), 'invocation-cycle']]);
  // B's buffer, not its file, is what A's check follows: the cycle goes from both
  const aMark = server.count(a.uri);
  const bNow = await server.change(b.uri, [{ range: range(0, 0, 0, 10), text: 'GOTO NOWHERE' }]);
  assert.deepEqual(bNow.map(d => d.code), ['undefined-label']);
  assert.deepEqual(await server.diagnostics(a.uri, aMark), []);
  assert.equal(fs.readFileSync(path.join(server.dir, 'B.TVL'), 'utf8'), 'CALL A.TVL\n');
});

withServer('hover: command words, labels, invoked scripts and variables', {}, async server => {
  server.write('SUB.TVL', ['   ;  Logs on to the host', 'RETURN']);
  const { uri } = await server.open('MAIN.TVL', [
    ':START here',            // 0
    'GOSUB START',            // 1
    'CALL SUB.TVL x',         // 2
    "DISPLAY 'V1 is $1'",     // 3
    'LET V5 = V0',            // 4
    'INVOKE NOSUCH.TVL',      // 5
  ]);
  const hover = async (line, character) => {
    const h = await server.request(rpc.HoverRequest.type, server.at(uri, line, character));
    return h && h.contents.value;
  };
  const cases = [
    [1, 2, /^```tvl\nGOSUB label \[parameters\]\n```\n\nCarried out by tvldebug itself.\n\n.*\*\*Example:\*\*/s],
    [1, 8, /Label `START`, line 1:\n```tvl\n:START here/],
    [0, 3, /Label `START`, line 1/],
    [2, 7, new RegExp(path.join(server.dir, 'SUB.TVL').replace(/[.]/g, '\\.') + '`\n\nLogs on to the host')],
    [5, 9, /NOSUCH\.TVL`: no such script can be found/],
    [3, 16, /`\$1`: the value of V1/],
    [4, 5, /`V5`: variable 5 of the emulator/],
    [4, 10, /V0 holds the script's parameters/],
  ];
  for (const [line, character, want] of cases) assert.match(await hover(line, character) || '', want, `${line}:${character}`);
  assert.equal(await hover(0, 8), null);   // a comment word after the label
});

withServer('completion: command words with their form, labels after GOTO, GOSUB and ON, variables, scripts after CALL', { snippets: true }, async server => {
  server.write('OTHER.TVL', ['; the other one', 'STOP']);
  server.write('notes.txt', 'not a script\n');
  const { uri } = await server.open('MAIN.TVL', [':FIRST', ':SECOND', 'GOTO ', 'ON HOST GOSUB ', 'LET V1 = V', 'CALL ', '  G']);
  const complete = async (line, character) =>
    (await server.request(rpc.CompletionRequest.type, server.at(uri, line, character))).map(i => i.label);
  assert.deepEqual(await complete(2, 5), ['FIRST', 'SECOND']);
  assert.deepEqual(await complete(3, 14), ['FIRST', 'SECOND']);
  const vars = await complete(4, 10);
  assert.equal(vars.length, 100);
  assert.equal(vars[99], 'V99');
  assert.deepEqual(await complete(5, 5), ['OTHER.TVL']);
  const words = await server.request(rpc.CompletionRequest.type, server.at(uri, 6, 3));
  const gotoItem = words.find(i => i.label === 'GOTO');
  assert.deepEqual([gotoItem.kind, gotoItem.detail, gotoItem.insertText, gotoItem.insertTextFormat],
                   [14, 'GOTO label', 'GOTO ${1:label}', 2]);
  assert.match(gotoItem.documentation.value, /Jumps to the label/);
  assert.ok(words.length > 100);
  // a label added above: the labels' list follows the edit, their lines moved
  await server.change(uri, [{ range: range(0, 0, 0, 0), text: ':ZERO\n' }]);
  const labels = await server.request(rpc.CompletionRequest.type, server.at(uri, 3, 5));
  assert.deepEqual(labels.map(i => [i.label, i.detail]), [['ZERO', 'line 1'], ['FIRST', 'line 2'], ['SECOND', 'line 3']]);
});

withServer('navigation: definition, references, symbols, highlights, folds and renaming a label', {}, async server => {
  server.write('SUB.TVL', ['RETURN']);
  const { uri } = await server.open('MAIN.TVL', [
    ':Loop',                 // 0
    'IF V1 = 1',             // 1
    '  GOTO loop',           // 2
    'ELSE',                  // 3
    '  IF V2 = 2',           // 4
    '    GOSUB LOOP',        // 5
    '  ENDIF',               // 6
    'ENDIF',                 // 7
    ':END',                  // 8
    'ON HOST GOTO Loop',     // 9
    'CALL SUB.TVL',          // 10
  ]);
  const def = await server.request(rpc.DefinitionRequest.type, server.at(uri, 5, 11));
  assert.deepEqual(def, { uri, range: range(0, 1, 0, 5) });
  const script = await server.request(rpc.DefinitionRequest.type, server.at(uri, 10, 6));
  assert.equal(script.uri, server.uri('SUB.TVL'));
  const uses = [range(2, 7, 2, 11), range(5, 10, 5, 14), range(9, 13, 9, 17)];
  const refs = await server.request(rpc.ReferencesRequest.type, { ...server.at(uri, 2, 8), context: { includeDeclaration: false } });
  assert.deepEqual(refs.map(r => r.range), uses);
  const withDecl = await server.request(rpc.ReferencesRequest.type, { ...server.at(uri, 0, 2), context: { includeDeclaration: true } });
  assert.deepEqual(withDecl.map(r => r.range), [range(0, 1, 0, 5), ...uses]);
  const highlights = await server.request(rpc.DocumentHighlightRequest.type, server.at(uri, 9, 14));
  assert.deepEqual(highlights.map(h => h.kind), [3, 2, 2, 2]);
  const symbols = await server.request(rpc.DocumentSymbolRequest.type, { textDocument: { uri } });
  assert.deepEqual(symbols.map(s => [s.name, s.range.start.line, s.range.end.line]), [['LOOP', 0, 7], ['END', 8, 11]]);
  const folds = await server.request(rpc.FoldingRangeRequest.type, { textDocument: { uri } });
  assert.deepEqual(folds.map(f => [f.startLine, f.endLine]).sort(), [[1, 6], [3, 6], [4, 5]].sort());

  assert.equal(await server.request(rpc.PrepareRenameRequest.type, server.at(uri, 1, 1)), null);
  const prepared = await server.request(rpc.PrepareRenameRequest.type, server.at(uri, 2, 8));
  assert.deepEqual(prepared, { range: range(2, 7, 2, 11), placeholder: 'loop' });
  const edit = await server.request(rpc.RenameRequest.type, { ...server.at(uri, 2, 8), newName: 'AGAIN' });
  assert.deepEqual(edit.changes[uri].map(e => [e.range, e.newText]),
                   [range(0, 1, 0, 5), ...uses].map(r => [r, 'AGAIN']));
  for (const [newName, why] of [['END', /exists already/], ['TWO WORDS', /one word/], ['', /one word/], ['$1', /one word/]])
    await assert.rejects(server.request(rpc.RenameRequest.type, { ...server.at(uri, 0, 2), newName }),
                         e => why.test(e.message), newName);
});

withServer('documents in folders that are not the server\'s: a relative CALL is found from each one\'s folder, the server\'s folder stays', {}, async server => {
  const cases = [
    // [folder, its HELPER.TVL or null, the codes of MAIN.TVL's diagnostics]
    ['one', ['RETURN'], []],
    ['two', null, ['script-not-found']],
    ['three', ['RETURN'], []],
  ];
  for (const [folder, helper] of cases) {
    fs.mkdirSync(path.join(server.dir, folder));
    if (helper) server.write(path.join(folder, 'HELPER.TVL'), helper);
  }
  for (const [folder, helper, codes] of cases) {
    const { uri, diagnostics } = await server.open(path.join(folder, 'MAIN.TVL'), ['CALL HELPER.TVL', 'RETURN']);
    assert.deepEqual(diagnostics.map(d => d.code), codes, folder);
    const h = await server.request(rpc.HoverRequest.type, server.at(uri, 0, 8));
    if (helper) assert.match(h.contents.value, new RegExp(path.join(server.dir, folder, 'HELPER.TVL').replace(/[.]/g, '\\.')), folder);
    assert.equal(fs.readlinkSync(`/proc/${server.proc.pid}/cwd`), server.dir, folder);
  }
});
