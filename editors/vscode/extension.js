// The TVL extension: the debugger type tvl, whose sessions run `tvldebug --dap`, and the
// language client that runs `tvldebug --lsp` for TVL documents. Both run the program the
// setting tvl.tvldebugPath names (default: tvldebug, found on the PATH; VS Code would look
// for a relative "program" of package.json inside this folder).
'use strict';
const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');

let client = null;

function tvldebugPath() {
  const configured = vscode.workspace.getConfiguration('tvl').get('tvldebugPath', 'tvldebug');
  return typeof configured === 'string' && configured.trim() ? configured.trim() : 'tvldebug';
}

function startLanguageClient() {
  if (!vscode.workspace.getConfiguration('tvl').get('languageServer.enabled', true)) return;
  const server = { command: tvldebugPath(), args: ['--lsp'] };
  client = new LanguageClient('tvl', 'TVL (tvldebug --lsp)', { run: server, debug: server }, {
    documentSelector: [{ scheme: 'file', language: 'tvl' }, { scheme: 'untitled', language: 'tvl' }],
  });
  return client.start();
}

async function stopLanguageClient() {
  const running = client;
  client = null;
  if (running) await running.stop();
}

function activate(context) {
  context.subscriptions.push(vscode.debug.registerDebugAdapterDescriptorFactory('tvl', {
    createDebugAdapterDescriptor: () => new vscode.DebugAdapterExecutable(tvldebugPath(), ['--dap']),
  }));
  // A changed program or switch restarts the language client with it.
  context.subscriptions.push(vscode.workspace.onDidChangeConfiguration(async event => {
    if (event.affectsConfiguration('tvl.tvldebugPath') || event.affectsConfiguration('tvl.languageServer.enabled')) {
      await stopLanguageClient();
      await startLanguageClient();
    }
  }));
  return startLanguageClient();
}

module.exports = { activate, deactivate: stopLanguageClient };
