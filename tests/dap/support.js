// Test support for tvldebug --dap: a private talvane on a socket of its own, scripts in a
// private directory, and a real DAP client (the one VS Code's adapters are tested with).
'use strict';
const { DebugClient } = require('@vscode/debugadapter-testsupport');
const cp = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const BIN = process.env.TVL_BIN_DIR || path.join(__dirname, '..', '..', 'build', 'bin');
const TVLDEBUG = path.join(BIN, 'tvldebug');
const TALVANE = path.join(BIN, 'talvane');

function accepts(socket) {
  return new Promise(resolve => {
    const c = net.connect(socket, () => { c.end(); resolve(true); });
    c.on('error', () => resolve(false));
  });
}

const sleep = ms => new Promise(r => setTimeout(r, ms));

// A talvane serving its API on a private socket; `stop()` ends it.
// The emulator writes its journal in batches a few milliseconds apart: read it once it has
// stopped growing.
function readSettled(file) {
  const read = () => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '');
  const pause = new Int32Array(new SharedArrayBuffer(4));
  let last = read();
  for (let i = 0; i < 100; ++i) {
    Atomics.wait(pause, 0, 0, 25);
    const now = read();
    if (now === last) return now;
    last = now;
  }
  return last;
}

async function startEmulator(args = []) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tvldap-'));
  const socket = path.join(dir, 'api.sock');
  const journal = path.join(dir, 'journal.log');
  const log = fs.openSync(path.join(dir, 'talvane.err'), 'w');
  const proc = cp.spawn(TALVANE, ['--foreground', '--socket', socket, '--journal', journal, '/W', ...args],
                        { cwd: dir, stdio: ['ignore', log, log] });
  for (let i = 0; i < 500 && !(await accepts(socket)); ++i) await sleep(10);
  return {
    dir, socket,
    journal: () => readSettled(journal),
    write(name, lines) {
      const file = path.join(dir, name);
      fs.writeFileSync(file, lines.join('\n') + '\n');
      return file;
    },
    async stop() {
      proc.kill('SIGTERM');
      for (let i = 0; i < 200 && proc.exitCode === null && proc.signalCode === null; ++i) await sleep(10);
      if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGKILL');
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// A DAP client on a fresh `tvldebug --dap` that talks to `emu` (`env`: more of its environment).
async function startClient(emu, env = {}) {
  const dc = new DebugClient(TVLDEBUG, '--dap', 'tvl',
                             { env: { ...process.env, TALVANE_SOCKET: emu ? emu.socket : '/nonexistent/api.sock', ...env } });
  dc.defaultTimeout = 10000;
  await dc.start();
  return dc;
}

// Ends a client's session: disconnect, and the adapter's end at the latest after 3 s (an
// adapter whose session has ended answers no more).
async function stopClient(dc) {
  await Promise.race([dc.stop(), sleep(3000).then(() => dc.stopAdapter())]);
}

// Launches `program` with the breakpoints of `breakpoints` (path -> array of breakpoint
// objects) set once the adapter is initialized; resolves to the launch's answers.
async function launch(dc, emu, program, options = {}, breakpoints = {}) {
  const configured = dc.waitForEvent('initialized').then(async () => {
    const answers = {};
    for (const [file, bps] of Object.entries(breakpoints))
      answers[file] = (await dc.setBreakpointsRequest({ source: { path: file }, breakpoints: bps })).body.breakpoints;
    await dc.configurationDoneRequest();
    return answers;
  });
  const [answers] = await Promise.all([configured, dc.launch({ program, cwd: emu.dir, ...options })]);
  return answers;
}

// The next stopped event and the frames of the stack then.
async function stopped(dc) {
  const event = await dc.waitForEvent('stopped');
  const trace = await dc.stackTraceRequest({ threadId: 1 });
  return { event: event.body, frames: trace.body.stackFrames };
}

// Sends `request` and waits for the stop it causes.
async function step(dc, request) {
  const [, stop] = await Promise.all([dc[request + 'Request']({ threadId: 1 }), stopped(dc)]);
  return stop;
}

async function evaluate(dc, expression, context = 'watch') {
  return (await dc.evaluateRequest({ expression, context, frameId: 1 })).body.result;
}

// A test with a private emulator and what `open(emu)` makes for it (a client, a raw
// adapter); `body(made, emu)` runs, then `close(made)` and the emulator's end.
function withEmulator(name, open, close, body) {
  require('node:test')(name, { timeout: 30000 }, async () => {
    const emu = await startEmulator();
    const made = await open(emu);
    try {
      await body(made, emu);
    } finally {
      await close(made);
      await emu.stop();
    }
  });
}

module.exports = { TVLDEBUG, startEmulator, startClient, stopClient, launch, stopped, step, evaluate, sleep, withEmulator };
