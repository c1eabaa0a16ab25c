// End-to-end harness: starts WebKitWebDriver on a free loopback port, lets it start the real
// build/skelvane with --automation against a temporary HOME, and gives tests small helpers (run
// script in the page, invoke a command, wait for a condition, take a screenshot). Every step
// has its own time-out: WebDriver's session creation never returns when automation is off.
//
// Run as a program it is the test runner: `node tests/e2e/harness.js FILE.test.js...` runs each
// file's tests against one fresh program and prints "N passed, N failed"; with `--name PATTERN`
// only the tests whose name contains PATTERN, or matches it as a regular expression (a file
// without such a test does not start the program).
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

class App {
  constructor(driver, driverProcess, env, log, keepHome) {
    this.keepHome = keepHome;
    this.driver = driver;
    this.driverProcess = driverProcess;
    this.env = env;
    this.home = env.HOME;
    this.log = log;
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

  async close() {
    try {
      await withTimeout(this.driver.quit(), 10000, 'session end');
    } catch (_) {
      /* the driver is stopped below either way */
    }
    await stopProcess(this.driverProcess);
    if (!this.keepHome) await removeHome(this.home);
  }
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
  const keep = (chunk) => {
    log.push(chunk.toString());
    log.total = (log.total || 0) + 1;
    if (log.length > 200) log.shift();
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
      new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities).build(),
      HANG_STOP,
      'session creation (is automation enabled?)',
    );
    await driver.manage().setTimeouts({ script: HANG_STOP, pageLoad: HANG_STOP, implicit: 0 });
    const app = new App(driver, driverProcess, env, log, keepHome);
    if (!options.noWait) await app.waitForPage();
    return app;
  } catch (e) {
    await stopProcess(driverProcess);
    if (!keepHome) await removeHome(env.HOME);
    e.message += log.length ? `\ndriver output:\n${log.join('').slice(-2000)}` : '';
    throw e;
  }
}

// ---- runner ------------------------------------------------------------------------------
// A test file exports { tests: { 'name': async (app) => {...} }, options? }. Its tests share
// one program started for the file. There is no skipping: a test whose fixture cannot start fails.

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

async function runFile(file, counts, selected) {
  const mod = require(path.resolve(file));
  const base = path.basename(file, '.test.js');
  const tests = Object.entries(mod.tests).filter(([name]) => selected(name));
  if (tests.length === 0) return;
  let app;
  try {
    app = await startApp(mod.options || {});
  } catch (e) {
    for (const [name] of tests) {
      counts.failed++;
      console.log(`not ok - ${base}: ${name}\n    could not start the program: ${e.message}`);
    }
    return;
  }
  try {
    for (const [name, fn] of tests) {
      const started = Date.now();
      const mark = app.printMark();
      try {
        await withTimeout(
          Promise.resolve().then(() => fn(app)),
          mod.timeout || TEST_HANG_STOP,
          name,
        );
        counts.passed++;
        console.log(`ok - ${base}: ${name} (${Date.now() - started} ms)`);
      } catch (e) {
        counts.failed++;
        console.log(
          `not ok - ${base}: ${name}\n    ${String((e && e.stack) || e)
            .split('\n')
            .join('\n    ')}`,
        );
        if (!app.programRunning()) console.log('    the program has ended: the driver has no program under it');
        const printed = app.printedSince(mark).trim();
        if (printed) console.log(`    the driver and the program printed:\n      ${printed.split('\n').join('\n      ')}`);
        try {
          console.log(`    screenshot: ${await app.screenshot(`${base}-${name}`)}`);
        } catch (_) {
          /* no screenshot when the session is gone */
        }
      }
    }
  } finally {
    await app.close();
  }
}

// The command line: test files, and `--name PATTERN` (once) anywhere among them.
function parseArguments(argv) {
  const files = [];
  let pattern;
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--name') {
      if (i + 1 >= argv.length || pattern !== undefined) throw new Error('--name takes one pattern, once');
      pattern = argv[++i];
    } else {
      files.push(argv[i]);
    }
  }
  return { files, pattern };
}

async function main(argv) {
  const { files, pattern } = parseArguments(argv);
  const counts = { passed: 0, failed: 0 };
  for (const file of files) await runFile(file, counts, nameFilter(pattern));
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
