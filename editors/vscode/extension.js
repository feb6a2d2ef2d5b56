// The debugger type tvl: every session runs `tvldebug --dap`, found on the PATH (VS Code
// would look for a relative "program" of package.json inside this folder).
'use strict';
const vscode = require('vscode');

function activate(context) {
  context.subscriptions.push(vscode.debug.registerDebugAdapterDescriptorFactory('tvl', {
    createDebugAdapterDescriptor: () => new vscode.DebugAdapterExecutable('tvldebug', ['--dap']),
  }));
}

module.exports = { activate, deactivate() {} };
