// The launch's `encoding`: values the script's bytes hold shown decoded in the variables view,
// a byte that is not valid in the encoding as \xHH, and values set in the view or typed in the
// debug console reaching the emulator as the same bytes that the script's lines give.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startClient, stopClient, launch, stopped, evaluate, withEmulator } = require('./support');

const utf8 = text => [...Buffer.from(text, 'utf8')];
const CASES = [
  // encoding, the bytes of V1's text in the script and how it shows, the same for V2, a text
  // the encoding cannot hold (or none)
  { encoding: undefined, text: utf8('café ☕'), shown: 'café ☕', odd: [0x61, 0xFF, 0xC3, 0x62], oddShown: 'a\\xFF\\xC3b', lacking: null },
  { encoding: 'utf-8', text: utf8('Ωx'), shown: 'Ωx', odd: [0xE2, 0x98], oddShown: '\\xE2\\x98', lacking: null },
  { encoding: 'cp437', text: [0x63, 0x61, 0x66, 0x82, 0x20, 0xEA], shown: 'café Ω', odd: [0x61, 0xFF, 0x62], oddShown: 'a\u00A0b', lacking: '☕' },
];

for (const c of CASES) {
  withEmulator(`encoding ${c.encoding || '(default)'}: shown, set and typed values as the script's bytes`,
    startClient, stopClient, async (dc, emu) => {
      const quoted = bytes => [0x27, ...bytes, 0x27];
      const lines = [[...Buffer.from('LET V1 = '), ...quoted(c.text)], [...Buffer.from('LET V2 = '), ...quoted(c.odd)],
                     [...Buffer.from('DISPLAY '), ...quoted(c.text)], [...Buffer.from('STOP')]];
      const main = path.join(emu.dir, 'main.tvl');
      fs.writeFileSync(main, Buffer.from(lines.flatMap(l => [...l, 0x0A])));
      const shownLines = [];
      dc.on('output', e => { if (e.body.category === 'console') shownLines.push(e.body.output); });
      const atStop = stopped(dc);
      await launch(dc, emu, main, c.encoding ? { encoding: c.encoding } : {}, { [main]: [{ line: 4 }] });
      await atStop;
      assert.ok(shownLines.includes(c.shown + '\n'), JSON.stringify(shownLines));
      const view = (await dc.variablesRequest({ variablesReference: 1, start: 1, count: 2 })).body.variables;
      assert.deepEqual(view.map(v => v.value), [c.shown, c.oddShown]);
      assert.equal(await evaluate(dc, 'V1', 'hover'), c.shown);
      // What the view showed, set again, is the script's bytes again (the emulator compares them).
      for (const [name, value, same] of [['V3', c.shown, 'V1'], ['V4', c.oddShown, 'V2']]) {
        const set = await dc.setVariableRequest({ variablesReference: 1, name, value });
        assert.equal(set.body.value, value);
        assert.equal(await evaluate(dc, `${same} = ${name}`), '1', `${name} set to ${value}`);
      }
      assert.equal(await evaluate(dc, `LET V5 = '${c.shown}'`, 'repl'), 'OK');
      assert.equal(await evaluate(dc, 'V1 = V5'), '1');
      assert.equal(await evaluate(dc, `V1 + '${c.shown}'`), c.shown + c.shown);
      if (c.lacking) {
        const refused = new RegExp(`'${c.lacking}' \\(U\\+[0-9A-F]{4}\\), which code page 437 has not`);
        await assert.rejects(dc.setVariableRequest({ variablesReference: 1, name: 'V6', value: c.lacking }), refused);
        await assert.rejects(evaluate(dc, `LET V6 = '${c.lacking}'`, 'repl'), refused);
      }
    });
}
