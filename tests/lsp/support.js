// Test support for tvldebug --lsp: scripts in a private folder and a real LSP client
// connection (vscode-languageserver-protocol, the library VS Code's language client uses).
'use strict';
const cp = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const rpc = require('vscode-languageserver-protocol/node');

const BIN = process.env.TVL_BIN_DIR || path.join(__dirname, '..', '..', 'build', 'bin');
const TVLDEBUG = path.join(BIN, 'tvldebug');

const sleep = ms => new Promise(r => setTimeout(r, ms));

// A fresh `tvldebug --lsp` in a private folder, initialized. `encodings`: the position
// encodings the client offers (none: the protocol's UTF-16); `delay`: the pause before a
// changed document is checked (0 in the tests, so that nothing waits on the clock);
// `workspace`: the private folder is the workspace folder; `renames`: the client renames files
// in a WorkspaceEdit.
async function startServer({ encodings, delay = 0, snippets = false, workspace = false, renames = false } = {}) {
  const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'tvllsp-')));
  const proc = cp.spawn(TVLDEBUG, ['--lsp'], { cwd: dir, stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', d => { stderr += d; });
  const exited = new Promise(resolve => proc.on('exit', code => resolve(code)));
  const conn = rpc.createProtocolConnection(new rpc.StreamMessageReader(proc.stdout),
                                            new rpc.StreamMessageWriter(proc.stdin));
  // Every publication by URI, and those waiting for the next one.
  const published = new Map();
  let waiters = [];
  conn.onNotification(rpc.PublishDiagnosticsNotification.type, p => {
    if (!published.has(p.uri)) published.set(p.uri, []);
    published.get(p.uri).push(p);
    const ready = waiters.filter(w => w.uri === p.uri && published.get(p.uri).length > w.after &&
                                      !(p.version < w.version));
    waiters = waiters.filter(w => !ready.includes(w));
    for (const w of ready) w.resolve(p.diagnostics);
  });
  conn.onError(() => {});
  conn.listen();
  const general = encodings ? { positionEncodings: encodings } : {};
  const init = await conn.sendRequest(rpc.InitializeRequest.type, {
    processId: null, rootUri: null,
    workspaceFolders: workspace ? [{ uri: 'file://' + dir, name: 'scripts' }] : null,
    capabilities: { general, textDocument: { completion: { completionItem: { snippetSupport: snippets } } },
                    workspace: renames ? { workspaceEdit: { documentChanges: true, resourceOperations: ['rename'] } } : {} },
    initializationOptions: { diagnosticsDelay: delay },
  });
  conn.sendNotification(rpc.InitializedNotification.type, {});
  const versions = new Map();
  const server = {
    dir, proc, conn, init, exited,
    stderr: () => stderr,
    uri: name => 'file://' + path.join(dir, name),
    write(name, lines) {
      fs.writeFileSync(path.join(dir, name), Array.isArray(lines) ? lines.join('\n') + '\n' : lines);
      return server.uri(name);
    },
    count: uri => (published.get(uri) || []).length,
    // The diagnostics of the first publication for `uri` after the `after`-th (default: the
    // next one) that is for `version` or later: one for an older text, checked before the
    // server read the change, is passed over.
    diagnostics(uri, after = server.count(uri), version = 0) {
      const found = (published.get(uri) || []).slice(after).find(p => !(p.version < version));
      if (found) return Promise.resolve(found.diagnostics);
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no diagnostics for ${uri} (version ${version})`)), 20000);
        waiters.push({ uri, after, version, resolve: d => { clearTimeout(timer); resolve(d); } });
      });
    },
    // Opens `name` with `text` (the file's when not given) and waits for its diagnostics.
    async open(name, text) {
      const uri = name.includes(':') ? name : server.uri(name);
      if (text === undefined) text = fs.readFileSync(path.join(dir, name), 'utf8');
      if (Array.isArray(text)) text = text.join('\n') + '\n';
      const after = server.count(uri);
      versions.set(uri, 1);
      conn.sendNotification(rpc.DidOpenTextDocumentNotification.type,
                            { textDocument: { uri, languageId: 'tvl', version: 1, text } });
      return { uri, diagnostics: await server.diagnostics(uri, after) };
    },
    // Sends `changes` (ranges and texts) as the next version and waits for the diagnostics.
    async change(uri, changes) {
      const after = server.count(uri);
      const version = versions.get(uri) + 1;
      versions.set(uri, version);
      conn.sendNotification(rpc.DidChangeTextDocumentNotification.type,
                            { textDocument: { uri, version }, contentChanges: changes });
      return server.diagnostics(uri, after, version);
    },
    request: (type, params) => conn.sendRequest(type, params),
    at: (uri, line, character) => ({ textDocument: { uri }, position: { line, character } }),
    async stop() {
      try {
        await Promise.race([conn.sendRequest(rpc.ShutdownRequest.type), sleep(2000)]);
        conn.sendNotification(rpc.ExitNotification.type);
      } catch (e) { /* gone already */ }
      const code = await Promise.race([exited, sleep(3000).then(() => 'hung')]);
      if (code === 'hung') proc.kill('SIGKILL');
      conn.dispose();
      fs.rmSync(dir, { recursive: true, force: true });
      return code;
    },
  };
  return server;
}

// A test with a fresh server (`options` for startServer); the server ends afterwards and
// must have ended with status 0.
function withServer(name, options, body) {
  require('node:test')(name, { timeout: 30000 }, async () => {
    const server = await startServer(options);
    try {
      await body(server);
    } finally {
      const code = await server.stop();
      if (code !== 0) throw new Error(`the server ended with ${code}; its errors: ${server.stderr()}`);
    }
  });
}

const range = (sl, sc, el, ec) => ({ start: { line: sl, character: sc }, end: { line: el, character: ec } });

module.exports = { rpc, TVLDEBUG, startServer, withServer, range, sleep };
