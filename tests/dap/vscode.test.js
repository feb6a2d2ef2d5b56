// The VS Code extension as a user installs it: the .vsix that editors/vscode/build-vsix.sh
// packages with vsce (no warning), its contents, its rules as JavaScript compiles them, and
// the programs its activation starts (with VS Code and the language client stood in for).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const cp = require('node:child_process');
const fs = require('node:fs');
const Module = require('node:module');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.join(__dirname, '..', '..');
const EXTENSION = path.join(ROOT, 'editors', 'vscode');
const TOOLS = process.env.TVL_BUILD_DIR || path.join(ROOT, 'build');

test('the .vsix holds the bundled extension, its license, README and valid rules', { timeout: 60000 }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tvl-vsix-test-'));
  try {
    const vsix = path.join(dir, 'tvl.vsix');
    const built = cp.spawnSync('bash', [path.join(EXTENSION, 'build-vsix.sh'), TOOLS, vsix], { encoding: 'utf8' });
    assert.equal(built.status, 0, built.stderr);
    const unzip = (...args) => cp.execFileSync('unzip', [...args], { encoding: 'utf8' });
    assert.deepEqual(unzip('-Z1', vsix).trim().split('\n').sort(), [
      '[Content_Types].xml', 'extension.vsixmanifest', 'extension/LICENSE.txt', 'extension/README.md',
      'extension/extension.js', 'extension/language-configuration.json', 'extension/package.json',
      'extension/syntaxes/tvl.tmLanguage.json']);
    const read = name => unzip('-p', vsix, `extension/${name}`);
    assert.equal(read('LICENSE.txt'), fs.readFileSync(path.join(ROOT, 'LICENSE'), 'utf8'));
    const manifest = JSON.parse(read('package.json'));
    assert.equal(manifest.license, 'MIT');
    assert.ok(manifest.repository && manifest.repository.url, 'no repository');
    const setting = manifest.contributes.configuration.properties['tvl.tvldebugPath'];
    assert.deepEqual([setting.default, setting.scope], ['tvldebug', 'machine']);
    // Started for TVL's debug sessions and documents only; the bundle holds the language client.
    assert.deepEqual(manifest.activationEvents, ['onDebugResolve:tvl', 'onLanguage:tvl']);
    assert.equal(manifest.dependencies, undefined);
    assert.deepEqual(manifest.contributes.debuggers[0].configurationAttributes.launch.properties.encoding.enum, ['utf-8', 'cp437']);
    // The language client is inside the one bundled file.
    const bundle = read('extension.js');
    assert.match(bundle, /--lsp/);
    assert.match(bundle, /textDocument\/didOpen/);
    // The indentation rules compile as JavaScript regular expressions and match as meant.
    const rules = JSON.parse(read('language-configuration.json')).indentationRules;
    const matches = (rule, line) => new RegExp(rules[rule].pattern, rules[rule].flags).test(line);
    for (const [line, increase, decrease] of [
      ['IF V1 = 2', true, false], ['  else', true, true], ['EndIf', false, true],
      ['IFFY', false, false], ['LET V1 = 2', false, false], ['ELSEWHERE', false, false]]) {
      assert.equal(matches('increaseIndentPattern', line), increase, line);
      assert.equal(matches('decreaseIndentPattern', line), decrease, line);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// Loads extension.js with stand-ins for `vscode` and the language client, the settings in
// `settings`; returns what activation started.
function activateWith(settings) {
  const seen = { adapters: [], clients: [], listeners: [] };
  const vscode = {
    workspace: {
      getConfiguration: () => ({ get: (key, fallback) => (key in settings ? settings[key] : fallback) }),
      onDidChangeConfiguration: f => { seen.listeners.push(f); return {}; },
    },
    debug: { registerDebugAdapterDescriptorFactory: (type, factory) => { seen.adapters.push([type, factory]); return {}; } },
    DebugAdapterExecutable: function (command, args) { this.command = command; this.args = args; },
  };
  class LanguageClient {
    constructor(id, name, server, options) { Object.assign(this, { id, server, options, running: false }); seen.clients.push(this); }
    async start() { this.running = true; }
    async stop() { this.running = false; }
  }
  const load = Module._load;
  Module._load = function (request, ...rest) {
    if (request === 'vscode') return vscode;
    if (request === 'vscode-languageclient/node') return { LanguageClient };
    return load.call(this, request, ...rest);
  };
  const file = require.resolve(path.join(EXTENSION, 'extension.js'));
  delete require.cache[file];
  try {
    const extension = require(file);
    extension.activate({ subscriptions: [] });
    return { seen, extension };
  } finally {
    Module._load = load;
  }
}

test('activation runs the tvldebug of the setting for debug sessions and the language server', async () => {
  for (const [settings, program] of [[{}, 'tvldebug'], [{ tvldebugPath: ' /opt/tvl/bin/tvldebug ' }, '/opt/tvl/bin/tvldebug']]) {
    const { seen } = activateWith(settings);
    assert.equal(seen.adapters[0][0], 'tvl');
    const adapter = seen.adapters[0][1].createDebugAdapterDescriptor({});
    assert.deepEqual([adapter.command, adapter.args], [program, ['--dap']]);
    assert.equal(seen.clients.length, 1);
    const client = seen.clients[0];
    assert.deepEqual(client.server.run, { command: program, args: ['--lsp'] });
    assert.ok(client.options.documentSelector.every(s => s.language === 'tvl'));
    assert.equal(client.running, true);
  }
  // Switched off: no language server; switched on again, the client starts.
  const settings = { 'languageServer.enabled': false };
  const { seen, extension } = activateWith(settings);
  assert.equal(seen.clients.length, 0);
  settings['languageServer.enabled'] = true;
  await seen.listeners[0]({ affectsConfiguration: key => key === 'tvl.languageServer.enabled' });
  assert.equal(seen.clients.length, 1);
  assert.equal(seen.clients[0].running, true);
  await extension.deactivate();
  assert.equal(seen.clients[0].running, false);
});
