// End-to-end harness: starts WebKitWebDriver on a free loopback port, lets it start the real
// build/skelvane with --automation against a temporary HOME, and gives tests small helpers (run
// script in the page, invoke a command, wait for a condition, take a screenshot). Every step
// has its own time-out: WebDriver's session creation never returns when automation is off.
//
// Run as a program it is the test runner: `node tests/e2e/harness.js FILE.test.js...` runs each
// file's tests against one fresh program and prints "N passed, N failed"; with `--name PATTERN`
// only the tests whose name contains PATTERN, or matches it as a regular expression (a file
// without such a test does not start the program). A test after one that lost its program gets
// a fresh one, and a program that cannot start fails only the test it was started for.
// `--order reverse` or `--order random[:SEED]` runs each file's tests in another order, and
// `--alone` each test in a program of its own: a test must pass whatever ran before it.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { Builder } = require('selenium-webdriver');

const ROOT = path.resolve(__dirname, '..', '..');
// The program: SKELVANE_BIN, else skelvane in SKELVANE_BUILD_DIR, else build/skelvane.
const BINARY = path.resolve(process.env.SKELVANE_BIN || path.join(process.env.SKELVANE_BUILD_DIR || path.join(ROOT, 'build'), 'skelvane'));
const ARTIFACTS = path.join(ROOT, 'test-artifacts');
const DRIVER = process.env.WEBKIT_WEBDRIVER || 'WebKitWebDriver';
// A wait only stops a hang: what a busy small machine may take for one step, never what the step
// should take (a test never bounds elapsed time). A whole test has a limit of the same kind.
const HANG_STOP = 120000;
const TEST_HANG_STOP = 600000;

// Rejects with a message naming `what` when `promise` has not settled within `ms`.
function withTimeout(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms: ${what}`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// What a wait's condition returned last, shortly, for its failure message.
function seenText(value) {
  if (value instanceof Error) return `last error: ${value.message}`;
  let text;
  try {
    text = JSON.stringify(value);
  } catch (_) {
    text = String(value);
  }
  if (text === undefined) text = String(value);
  return `last seen: ${text.length > 600 ? `${text.slice(0, 300)} ... ${text.slice(-300)}` : text}`;
}

// WebKit's helper processes may still write their caches for a moment after the program ends:
// retry for a while, and leave a folder that cannot be removed to the system's /tmp clean-up.
async function removeHome(home) {
  for (let attempt = 0; attempt < 20; attempt++) {
    try {
      fs.rmSync(home, { recursive: true, force: true });
      return;
    } catch (_) {
      await sleep(250);
    }
  }
  console.error(`harness: could not remove ${home}`);
}

// The processes below `root` (their pids), children before grandchildren, each with its start
// time (a pid taken again by a new process is not the same process).
function descendants(root) {
  const byParent = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    const stat = procStat(Number(d));
    if (!stat) continue;
    if (!byParent.has(stat.ppid)) byParent.set(stat.ppid, []);
    byParent.get(stat.ppid).push({ pid: Number(d), start: stat.start });
  }
  const out = [];
  const queue = [root];
  while (queue.length) {
    for (const child of byParent.get(queue.shift()) || []) {
      out.push(child);
      queue.push(child.pid);
    }
  }
  return out;
}

// A process's state, parent and start time from /proc, or null once it is gone.
function procStat(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return { state: fields[0], ppid: Number(fields[1]), start: fields[19] };
  } catch (_) {
    return null;
  }
}

// True while that process runs: not gone, not a zombie, not a new process under its pid.
function stillRunning({ pid, start }) {
  const stat = procStat(pid);
  return !!stat && stat.state !== 'Z' && stat.start === start;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function getStatus(port) {
  return new Promise((resolve) => {
    const req = http.get({ host: '127.0.0.1', port, path: '/status', timeout: 60000 }, (res) => {
      res.resume();
      resolve(res.statusCode === 200);
    });
    req.on('error', () => resolve(false));
    req.on('timeout', () => {
      req.destroy();
      resolve(false);
    });
  });
}

// A temporary HOME with its XDG folders, so the program's catalogue and web data stay apart.
function makeHome() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'skelvane-e2e-'));
  const dirs = {
    HOME: home,
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_RUNTIME_DIR: path.join(home, '.runtime'),
  };
  for (const dir of Object.values(dirs)) fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  return dirs;
}

// The folders of makeHome that an App's environment holds.
const HOME_KEYS = ['HOME', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_RUNTIME_DIR'];

class App {
  constructor(driver, driverProcess, env, log, keepHome, options) {
    this.keepHome = keepHome;
    this.driver = driver;
    this.driverProcess = driverProcess;
    this.env = env;
    this.home = env.HOME;
    this.log = log;
    this.options = options;
  }

  // Runs `script` (a function body, as WebDriver's execute) in the page.
  run(script, ...args) {
    return withTimeout(this.driver.executeScript(script, ...args), HANG_STOP, 'page script');
  }

  // Runs an async function body; it gets its arguments, the last one is WebDriver's callback.
  runAsync(script, ...args) {
    return withTimeout(this.driver.executeAsyncScript(script, ...args), HANG_STOP, 'async page script');
  }

  // Calls a command or shell operation through window.__SHELL__; {ok, value} or {ok, error}.
  invoke(name, args = {}) {
    return this.runAsync(
      `
      const [name, args, done] = arguments;
      window.__SHELL__.invoke(name, args).then(
        (value) => done({ ok: true, value }),
        (error) => done({ ok: false, error, isError: error instanceof Error }));`,
      name,
      args,
    );
  }

  // Runs an async function body in the page with `mod(path)` importing one of the page's own
  // modules (the same instances main.js uses); resolves with its value, rejects with its error.
  async page(body, ...args) {
    const r = await this.runAsync(
      `
      const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      const mod = (p) => import(new URL(p, location.href).href);
      (async () => { ${body} })().then((value) => done({ ok: true, value }),
        (e) => done({ ok: false, error: String((e && e.stack) || e) }));`,
      ...args,
    );
    if (!r.ok) throw new Error(`page script failed: ${r.error}`);
    return r.value;
  }

  // A command's value; its error text becomes a thrown Error.
  async command(name, args = {}) {
    const r = await this.invoke(name, args);
    if (!r.ok) throw new Error(`${name} failed: ${r.error}`);
    return r.value;
  }

  // From now until the document is replaced, records every request the page sends to the core
  // (commands and shell operations, as they cross the message channel); requests() reads them.
  recordRequests() {
    return this.run(`
      const channel = window.webkit.messageHandlers.skelvane;
      if (!window.__e2eRequests) {
        const post = channel.postMessage;
        channel.postMessage = function (text) {
          window.__e2eRequests.push(String(text));
          return post.call(this, text);
        };
      }
      window.__e2eRequests = [];`);
  }

  // The recorded requests as {name, args}, in the order they were sent; from the `from`th on
  // (a wait that looks again reads only what was sent since its last look).
  async requests(from = 0) {
    const texts = await this.run('return window.__e2eRequests && window.__e2eRequests.slice(arguments[0]);', from);
    if (!Array.isArray(texts)) throw new Error('requests() without recordRequests() in this document');
    return texts.map((text) => {
      const newline = text.indexOf('\n');
      return { name: JSON.parse(text.slice(0, newline)), args: JSON.parse(text.slice(newline + 1)) };
    });
  }

  // Polls `condition` (an async function, as cheap however much has come) until it returns a
  // truthy value, or with `until` (a test of what it returned) until that holds, and answers
  // what it returned; a time-out says what it returned last, and what `seen` (a function, for a
  // condition that answers only true or false) says it looked at last. A condition that only
  // answers true or false says nothing when it fails: read the thing and test it with `until`.
  async waitFor(condition, { timeout = HANG_STOP, interval = 100, what = 'condition', seen = null, until = null } = {}) {
    const end = Date.now() + timeout;
    let last;
    while (Date.now() < end) {
      try {
        last = await condition();
        if (until ? until(last) : last) return last;
      } catch (e) {
        last = e;
      }
      await sleep(interval);
    }
    const looked = seen ? `; ${seen()}` : '';
    throw new Error(`timed out after ${timeout} ms waiting for ${what} (${seenText(last)}${looked})`);
  }

  // Waits until the page has loaded and the shell object is there.
  waitForPage() {
    return this.waitFor(() => this.run('return document.readyState === "complete" && !!window.__SHELL__ && location.href;'), {
      what: 'the page to load',
    });
  }

  // A place in what the driver and the program print (their standard output and error), for
  // printedSince: what a failing test's program said is how a crash or a lost session is told.
  printMark() {
    return { log: this.log, total: this.log.total || 0 };
  }

  // The last `max` characters printed since `mark`; what was printed before a restart of the
  // program is no longer kept.
  printedSince(mark, max = 1500) {
    if (mark.log !== this.log) return this.log.join('').slice(-max);
    const count = Math.min(this.log.length, (this.log.total || 0) - mark.total);
    return count > 0 ? this.log.slice(-count).join('').slice(-max) : '';
  }

  // Whether the driver still has a program under it: a lost session is either the program
  // ending or the driver losing it.
  programRunning() {
    const pid = this.driverProcess.pid;
    try {
      return fs.readdirSync(`/proc/${pid}/task`).some((t) => fs.readFileSync(`/proc/${pid}/task/${t}/children`, 'utf8').trim() !== '');
    } catch (_) {
      return false;
    }
  }

  async screenshot(name) {
    fs.mkdirSync(ARTIFACTS, { recursive: true });
    const file = path.join(ARTIFACTS, `${name.replace(/[^A-Za-z0-9._-]+/g, '_')}.png`);
    const data = await withTimeout(this.driver.takeScreenshot(), HANG_STOP, 'screenshot');
    fs.writeFileSync(file, Buffer.from(data, 'base64'));
    return file;
  }

  // Ends the session, the driver and the program with every process it started, and returns
  // once all of them have ended: a program left behind would still hold the display and this
  // HOME while the next one starts. A program that does not end when its session does is
  // stopped.
  async endProgram() {
    // What ran under the driver once the page was up counts too: a driver that ended first
    // leaves its program without a parent to be found under.
    const left = [...descendants(this.driverProcess.pid)];
    for (const p of this.startedProcesses || []) if (!left.some((q) => q.pid === p.pid && q.start === p.start)) left.push(p);
    try {
      await withTimeout(this.driver.quit(), HANG_STOP, 'session end');
    } catch (_) {
      /* the driver is stopped below either way */
    }
    await stopTree(this.driverProcess, left);
  }

  // Ends the program and starts it again on the same HOME (catalogue and web storage kept), with
  // what it was started with; the output printed before is no longer kept. A start that fails
  // leaves this App without a program (the runner starts a fresh one for the next test).
  async restart() {
    await this.endProgram();
    this.ended = true;
    const home = Object.fromEntries(HOME_KEYS.map((k) => [k, this.env[k]]));
    const fresh = await startApp({ ...this.options, home });
    this.driver = fresh.driver;
    this.driverProcess = fresh.driverProcess;
    this.log = fresh.log;
    this.startedProcesses = fresh.startedProcesses;
    this.ended = false;
  }

  // Whether the program still answers its session: false after a restart that failed, a
  // program that ended, or a session the driver lost.
  async answers() {
    if (this.ended || !this.programRunning()) return false;
    try {
      return (await withTimeout(this.driver.executeScript('return 1;'), HANG_STOP, 'a page script')) === 1;
    } catch (_) {
      return false;
    }
  }

  async close() {
    if (!this.ended) await this.endProgram();
    this.ended = true;
    if (!this.keepHome) await removeHome(this.home);
  }
}

// Stops the driver, then waits for `left` (the processes that were below it) to end, stopping
// those that do not: the driver leaves its program running when it is stopped mid-session.
async function stopTree(driverProcess, left) {
  await stopProcess(driverProcess);
  const running = () => left.filter(stillRunning);
  for (const signal of [null, 'SIGTERM', 'SIGKILL']) {
    for (const { pid } of signal ? running() : []) {
      try {
        process.kill(pid, signal);
      } catch (_) {
        /* ended meanwhile */
      }
    }
    const end = Date.now() + (signal ? HANG_STOP / 4 : 5000);
    while (running().length && Date.now() < end) await sleep(50);
    if (running().length === 0) return;
  }
  console.error(`harness: processes ${running().map((p) => p.pid)} did not end after SIGKILL`);
}

async function stopProcess(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  try {
    await withTimeout(exited, 5000, 'driver exit');
  } catch (_) {
    child.kill('SIGKILL');
  }
}

// Starts the driver and one program. `options.env` adds variables for the program;
// `options.home` (from makeHome) runs it in that home and leaves the home in place afterwards;
// `options.binary` is what the driver starts instead of the program (a wrapper around it).
async function startApp(options = {}) {
  if (!fs.existsSync(BINARY)) throw new Error(`no program at ${BINARY}: build it first`);
  const binary = options.binary || BINARY;
  const keepHome = !!options.home;
  const env = Object.assign({}, process.env, options.home || makeHome(), options.env || {});
  const port = await freePort();
  const log = [];
  const driverProcess = spawn(DRIVER, [`--port=${port}`, '--host=127.0.0.1'], {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  // A program that cannot start says so and ends; the driver then never answers the session
  // request: the start fails with the program's words at once.
  let startFailed;
  const failedStart = new Promise((_, reject) => {
    startFailed = reject;
  });
  failedStart.catch(() => {});
  const keep = (chunk) => {
    log.push(chunk.toString());
    log.total = (log.total || 0) + 1;
    if (log.length > 200) log.shift();
    const said = /skelvane: start-up failed: [^\n]*/.exec(log.slice(-2).join(''));
    if (said) startFailed(new Error(`the program did not start (${said[0]})`));
  };
  driverProcess.stdout.on('data', keep);
  driverProcess.stderr.on('data', keep);
  try {
    await withTimeout(
      (async () => {
        while (!(await getStatus(port))) {
          if (driverProcess.exitCode !== null) throw new Error('WebKitWebDriver exited');
          await sleep(50);
        }
      })(),
      HANG_STOP,
      'WebKitWebDriver to listen',
    );
    const capabilities = {
      browserName: 'skelvane',
      'webkitgtk:browserOptions': { binary, args: ['--automation'] },
    };
    const driver = await withTimeout(
      Promise.race([new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities).build(), failedStart]),
      HANG_STOP,
      'session creation (is automation enabled?)',
    );
    await driver.manage().setTimeouts({ script: HANG_STOP, pageLoad: HANG_STOP, implicit: 0 });
    const app = new App(driver, driverProcess, env, log, keepHome, options);
    if (!options.noWait) await app.waitForPage();
    app.startedProcesses = descendants(driverProcess.pid);
    return app;
  } catch (e) {
    await stopTree(driverProcess, descendants(driverProcess.pid));
    if (!keepHome) await removeHome(env.HOME);
    e.message += log.length ? `\ndriver output:\n${log.join('').slice(-2000)}` : '';
    throw e;
  }
}

// ---- runner ------------------------------------------------------------------------------
// A test file exports { tests: { 'name': async (app) => {...} }, options?, timeout? }. Its tests
// share one program started for the file. There is no skipping: a test whose fixture cannot
// start fails.

// True for the test names `--name PATTERN` selects: those that contain PATTERN, or match it as a
// regular expression (a name copied whole, brackets and all, selects its test).
function nameFilter(pattern) {
  if (pattern === undefined) return () => true;
  let re = null;
  try {
    re = new RegExp(pattern);
  } catch (_) {
    /* not a regular expression: the text alone */
  }
  return (name) => name.includes(pattern) || (re !== null && re.test(name));
}

// The tests in the order asked for: as the file lists them, reversed, or shuffled by a seed.
function arrange(tests, order) {
  if (order.kind === 'reverse') return [...tests].reverse();
  if (order.kind !== 'random') return tests;
  let seed = order.seed >>> 0;
  const next = () => {
    seed = (seed + 0x6d2b79f5) >>> 0;
    let t = seed;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const out = [...tests];
  for (let i = out.length - 1; i > 0; i--) {
    const j = Math.floor(next() * (i + 1));
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

const indent = (text, by = '    ') => String(text).split('\n').join(`\n${by}`);

// Runs one file's tests. They share one program, started for the first of them; after a test
// that lost it (or ran out of time, still running) the next test starts a fresh one, and a
// program that cannot start fails the test it was started for, not the tests after it.
async function runFile(file, counts, selected, { order, alone }) {
  const mod = require(path.resolve(file));
  const base = path.basename(file, '.test.js');
  const tests = arrange(
    Object.entries(mod.tests).filter(([name]) => selected(name)),
    order,
  );
  let app = null;
  try {
    for (const [name, fn] of tests) {
      if (app && alone) {
        await app.close();
        app = null;
      }
      const started = Date.now();
      if (!app) {
        try {
          app = await startApp(mod.options || {});
        } catch (e) {
          counts.failed++;
          console.log(`not ok - ${base}: ${name}\n    could not start the program: ${indent(e.message)}`);
          continue;
        }
      }
      const mark = app.printMark();
      let outOfTime = false;
      try {
        await withTimeout(
          Promise.resolve().then(() => fn(app)),
          mod.timeout || TEST_HANG_STOP,
          name,
        ).catch((e) => {
          outOfTime = /^timed out after \d+ ms: /.test(e.message) && e.message.endsWith(name);
          throw e;
        });
        counts.passed++;
        console.log(`ok - ${base}: ${name} (${Date.now() - started} ms)`);
      } catch (e) {
        counts.failed++;
        console.log(`not ok - ${base}: ${name}\n    ${indent(String((e && e.stack) || e))}`);
        if (app.ended) console.log('    the program was ended and not started again');
        else if (!app.programRunning()) console.log('    the program has ended: the driver has no program under it');
        const printed = app.printedSince(mark).trim();
        if (printed) console.log(`    the driver and the program printed:\n      ${indent(printed, '      ')}`);
        try {
          console.log(`    screenshot: ${await app.screenshot(`${base}-${name}`)}`);
        } catch (_) {
          /* no screenshot when the session is gone */
        }
        if (outOfTime || !(await app.answers())) {
          console.log('    the next test starts a fresh program');
          await app.close();
          app = null;
        }
      }
    }
  } finally {
    if (app) await app.close();
  }
}

// The command line: test files, and anywhere among them `--name PATTERN`, `--order reverse`,
// `--order random[:SEED]` and `--alone`, each once.
function parseArguments(argv) {
  const files = [];
  let pattern;
  let order;
  let alone = false;
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--name') {
      if (i + 1 >= argv.length || pattern !== undefined) throw new Error('--name takes one pattern, once');
      pattern = argv[++i];
    } else if (argv[i] === '--order') {
      const m = /^(?:(reverse)|random(?::(\d+))?)$/.exec(argv[i + 1] || '');
      if (!m || order !== undefined) throw new Error('--order takes reverse or random[:SEED], once');
      i++;
      order = m[1] ? { kind: 'reverse' } : { kind: 'random', seed: m[2] !== undefined ? Number(m[2]) : Math.floor(Math.random() * 1e9) };
    } else if (argv[i] === '--alone') {
      alone = true;
    } else {
      files.push(argv[i]);
    }
  }
  return { files, pattern, order: order || { kind: 'listed' }, alone };
}

async function main(argv) {
  const { files, pattern, order, alone } = parseArguments(argv);
  if (order.kind === 'random') console.log(`tests in random order: --order random:${order.seed} repeats it`);
  const counts = { passed: 0, failed: 0 };
  for (const file of files) await runFile(file, counts, nameFilter(pattern), { order, alone });
  if (pattern !== undefined && counts.passed + counts.failed === 0) console.log(`no test name matches ${JSON.stringify(pattern)}`);
  console.log(`${counts.passed} passed, ${counts.failed} failed`);
  process.exit(counts.failed || counts.passed === 0 ? 1 : 0);
}

const assert = require('node:assert/strict');

module.exports = { startApp, makeHome, removeHome, withTimeout, sleep, assert, ROOT, BINARY, ARTIFACTS, HANG_STOP };

if (require.main === module) {
  main(process.argv.slice(2)).catch((e) => {
    console.error(e);
    console.log('0 passed, 1 failed');
    process.exit(1);
  });
}
