// Test support: Debian's Emacs (emacs-nox) with an editor package of Debian's (elpa-dap-mode,
// elpa-eglot), driven in batch by an Emacs Lisp file with a private home, and the ```elisp
// block of a doc's section, which the tests run as a user's init file would. Without Emacs or
// the package a test is skipped (exit status 77, ctest's SKIP_RETURN_CODE) with its reason,
// except with CI=true, where it must run and fails.
'use strict';
const cp = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const EMACS = process.env.EMACS || 'emacs';

// Ends the process unless Emacs runs and finds `library` among its installed packages.
function requireEmacsWith(library, debianPackage) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tvl-emacs-probe-'));   // Emacs writes nothing of the user's
  const probe = cp.spawnSync(EMACS, ['--batch', '--eval',
    `(progn (package-activate-all) (princ (if (locate-library "${library}") "found" "absent")))`],
  { encoding: 'utf8', env: { ...process.env, HOME: home } });
  fs.rmSync(home, { recursive: true, force: true });
  let reason = null;
  if (probe.error || probe.status !== 0) reason = `no Emacs (${EMACS}) to run`;
  else if (!probe.stdout.includes('found')) reason = `Emacs has no ${library} (apt-get install ${debianPackage})`;
  if (!reason) return;
  if (process.env.CI === 'true') {
    console.error(`FAIL: ${reason}; CI must run this test (tools/install-deps.sh installs it)`);
    process.exit(1);
  }
  console.log(`skip: ${reason}`);
  process.exit(77);
}

// The ```elisp block of the section `heading` of docs/NAME.
function docElisp(root, name, heading) {
  const doc = fs.readFileSync(path.join(root, 'docs', name), 'utf8');
  const at = doc.indexOf(heading);
  const block = at < 0 ? null : /```elisp\n([\s\S]*?)```/.exec(doc.slice(at));
  if (!block) throw new Error(`docs/${name} has no elisp block in its section ${heading}`);
  return block[1];
}

// Runs `driver` in batch Emacs in `dir` with a home of its own there; the driver writes its
// findings as JSON to TVL_EMACS_RESULT, which is returned (or an error with Emacs's output).
function runEmacs(dir, driver, env = {}) {
  const home = path.join(dir, 'home');
  fs.mkdirSync(home, { recursive: true });
  const result = path.join(dir, 'result.json');
  const run = cp.spawnSync(EMACS, ['--batch', '-l', driver], {
    cwd: dir, timeout: 60000, encoding: 'utf8',
    env: { ...process.env, HOME: home, TVL_EMACS_RESULT: result, ...env },
  });
  if (!fs.existsSync(result)) throw new Error(`Emacs wrote no result (status ${run.status}): ${run.stderr}${run.stdout}`);
  return JSON.parse(fs.readFileSync(result, 'utf8'));
}

module.exports = { requireEmacsWith, docElisp, runEmacs };
