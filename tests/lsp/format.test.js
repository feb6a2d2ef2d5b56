// tvldebug --lsp's formatting, quick fixes and signature help from a real LSP client: the
// client's edits applied to the text (formatting twice changes nothing), each quick fix
// applied and the script checked again (its finding gone), the argument in hand marked.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { rpc, withServer, range } = require('./support');

// The text with the client's TextEdits made (positions in UTF-16 units, as JavaScript counts).
function applyEdits(text, edits) {
  const starts = [0];
  for (const m of text.matchAll(/\r\n|\r|\n/g)) starts.push(m.index + m[0].length);
  const offset = p => Math.min(starts[Math.min(p.line, starts.length - 1)] + p.character, text.length);
  const sorted = [...edits].sort((a, b) => offset(b.range.start) - offset(a.range.start));
  for (const e of sorted) text = text.slice(0, offset(e.range.start)) + e.newText + text.slice(offset(e.range.end));
  return text;
}

const format = (server, uri, options) =>
  server.request(rpc.DocumentFormattingRequest.type, { textDocument: { uri }, options });

const NESTED = [
  'IF V1 = 1', '      LET V2 = 1', ':LABEL', '\t; a comment', '   ', 'IF V2 = 1', "DISPLAY 'x'   ", 'else',
  'WAIT 0:0:1', 'ENDIF', 'ENDIF', '', '',
].join('\n');

withServer('formatting: IF blocks a step of the client\'s tab size, labels and comments kept, idempotent', {}, async server => {
  const cases = [
    { options: { tabSize: 4, insertSpaces: true }, step: '    ' },
    { options: { tabSize: 8, insertSpaces: false }, step: '\t' },
  ];
  for (const c of cases) {
    const { uri } = await server.open('NEST.TVL', NESTED);
    const formatted = applyEdits(NESTED, await format(server, uri, c.options));
    const s = c.step;
    assert.equal(formatted, [
      'IF V1 = 1', `${s}LET V2 = 1`, ':LABEL', '\t; a comment', '', `${s}IF V2 = 1`, `${s}${s}DISPLAY 'x'   `,
      `${s}else`, `${s}${s}WAIT 0:0:1`, `${s}ENDIF`, 'ENDIF', '',
    ].join('\n'), JSON.stringify(c.options));
    await server.change(uri, [{ text: formatted }]);
    assert.deepEqual(await format(server, uri, c.options), [], 'twice formatted is once formatted');
    server.conn.sendNotification(rpc.DidCloseTextDocumentNotification.type, { textDocument: { uri } });
  }
  // A range: only its lines are edited, indented by the blocks around them.
  const { uri } = await server.open('RANGE.TVL', NESTED);
  const edits = await server.request(rpc.DocumentRangeFormattingRequest.type,
                                     { textDocument: { uri }, range: range(6, 0, 7, 0), options: { tabSize: 2, insertSpaces: true } });
  assert.deepEqual(edits.map(e => [e.range.start.line, e.newText]), [[6, '    '], [7, '  ']]);
  // Tens of thousands of edits go out as one, which makes the same text.
  const many = ['IF V1', ...Array(30000).fill('LET V2 = 1'), 'ENDIF', ''].join('\n');
  const big = await server.open('MANY.TVL', many);
  const bigEdits = await format(server, big.uri, { tabSize: 2, insertSpaces: true });
  assert.equal(bigEdits.length, 1);
  assert.equal(applyEdits(many, bigEdits), ['IF V1', ...Array(30000).fill('  LET V2 = 1'), 'ENDIF', ''].join('\n'));
  // A range formatting without its range, a document not open: refused, the server goes on.
  for (const [type, params] of [[rpc.DocumentRangeFormattingRequest.type, { textDocument: { uri }, options: {} }],
                                [rpc.DocumentFormattingRequest.type, { textDocument: { uri: server.uri('NONE.TVL') }, options: {} }]])
    await assert.rejects(server.request(type, params), e => e.code === -32602);
  // Options that are no object: a step of 2 blanks.
  assert.deepEqual(await format(server, uri, 'junk'), await format(server, uri, { tabSize: 2, insertSpaces: true }));
});

withServer('formatting stops at the first IF block that does not pair and tells the client why', {}, async server => {
  const messages = [];
  server.conn.onNotification(rpc.ShowMessageNotification.type, m => messages.push(m));
  const text = ['IF V1', 'LET V2 = 1', 'ENDIF', 'ENDIF', 'IF V2', 'LET V3 = 1', 'ENDIF'].join('\n') + '\n';
  const { uri } = await server.open('UNPAIRED.TVL', text);
  const formatted = applyEdits(text, await format(server, uri, { tabSize: 2, insertSpaces: true }));
  assert.equal(formatted, ['IF V1', '  LET V2 = 1', 'ENDIF', 'ENDIF', 'IF V2', 'LET V3 = 1', 'ENDIF'].join('\n') + '\n');
  assert.equal(messages.length, 1);
  assert.match(messages[0].message, /line 4: ENDIF outside any IF block: formatted up to it/);
});

// Each finding with its fix: the fix's title, and the finding gone once its edit is made.
withServer('quick fixes: each one edit that clears its finding', {}, async server => {
  fs.writeFileSync(path.join(server.dir, 'GREETING.TVL'), 'RETURN\n');
  const cases = [
    { text: [':AGAIN', 'GOTO AGIAN'], code: 'undefined-label', title: /label AGAIN/, fixed: 'GOTO AGAIN' },
    { text: ['IF V1 = 1', '  LET V2 = 1'], code: 'unclosed-if', title: /ENDIF|IF block/, fixed: 'ENDIF' },
    { text: ['dsplay hello'], code: 'bad-command', title: /command display/, fixed: 'display hello' },
    { text: ['GREETNG.TVL'], code: 'bad-command', title: /script GREETING.TVL/, fixed: 'GREETING.TVL' },
  ];
  let n = 0;
  for (const c of cases) {
    const text = c.text.join('\n') + '\n';
    const { uri, diagnostics } = await server.open(`FIX${n++}.TVL`, text);
    const finding = diagnostics.find(d => d.code === c.code);
    assert.ok(finding, `${c.code} in ${JSON.stringify(diagnostics)}`);
    const actions = await server.request(rpc.CodeActionRequest.type,
                                         { textDocument: { uri }, range: finding.range, context: { diagnostics: [finding] } });
    const fix = actions.find(a => c.title.test(a.title));
    assert.ok(fix, `${c.title} in ${JSON.stringify(actions.map(a => a.title))}`);
    assert.equal(fix.kind, 'quickfix');
    const fixed = applyEdits(text, fix.edit.changes[uri]);
    assert.ok(fixed.split('\n').includes(c.fixed), JSON.stringify(fixed));
    const after = await server.change(uri, [{ text: fixed }]);
    assert.deepEqual(after.filter(d => d.code === c.code), [], JSON.stringify(after));
  }
  // Only other kinds asked for, or findings the fixes do not know: nothing.
  const { uri, diagnostics } = await server.open('NONE.TVL', ['GOTO NOWHERE']);
  const ask = context => server.request(rpc.CodeActionRequest.type, { textDocument: { uri }, range: range(0, 0, 0, 0), context });
  assert.deepEqual(await ask({ diagnostics, only: ['refactor'] }), []);
  assert.deepEqual(await ask({ diagnostics: [{ range: range(0, 0, 0, 1), message: 'x', code: 'long-line' }, 'junk', 7] }), []);
  assert.deepEqual(await ask({ diagnostics: 'junk' }), []);
});

withServer('signature help: the forms of the command, the argument in hand marked', {}, async server => {
  const { uri } = await server.open('SIG.TVL', ['LET V1 = 5', 'SEND a.txt TO b', 'TRANSMIT word', 'NOSUCH x y', 'LET']);
  const cases = [
    { line: 0, character: 4, label: 'LET Vn = expression', active: 0 },
    { line: 0, character: 9, label: 'LET Vn = expression', active: 2 },
    { line: 1, character: 15, label: 'SEND localfile [TO] hostfile [ASCII | BINARY]', active: 2 },
    { line: 2, character: 9, label: "TRANSMIT 'text'", signatures: 2, active: 0 },
    { line: 3, character: 8, none: true },   // no command of the language
    { line: 4, character: 2, none: true },   // on the command word
  ];
  for (const c of cases) {
    const help = await server.request(rpc.SignatureHelpRequest.type, server.at(uri, c.line, c.character));
    if (c.none) {
      assert.equal(help, null, JSON.stringify(c));
      continue;
    }
    const signature = help.signatures[help.activeSignature];
    assert.equal(signature.label, c.label, JSON.stringify(c));
    assert.equal(help.activeParameter, c.active, JSON.stringify(c));
    if (c.signatures) assert.equal(help.signatures.length, c.signatures);
    const [from, to] = signature.parameters[c.active].label;
    assert.ok(to > from && to <= signature.label.length);
  }
  await assert.rejects(server.request(rpc.SignatureHelpRequest.type, { textDocument: { uri } }),
                       e => e.code === -32602);
});
