// Helpers of the end-to-end tests that drive terminal tabs: page scripts with the page's own
// modules, a tab's text, typing with real key events, opening the local entry as a user does,
// showing a hidden tab with its emulator's writes counted, and the resident memory of the
// program's processes.
'use strict';

const fs = require('node:fs');
const { By, Key } = require('selenium-webdriver');
const { TREE_ITEMS } = require('./ui');
const { HANG_STOP } = require('./harness');

// Page-side helpers, evaluated inside the page (the page's modules are imported by URL, so
// they are the very instances the page runs).
const PAGE_HELPERS = `
  const { state } = await import('/base/state.js');
  const { terminalTabs, terminalState } = await import('/terminal/tab-state.js');
  const { workspaceState } = await import('/workspace/pane-state.js');
  const lines = (id) => {
    const tab = terminalTabs.get(id);
    if (!tab) return null;
    const b = tab.term.buffer.active;
    const out = [];
    for (let i = 0; i < b.length; i++) out.push(b.getLine(i).translateToString(true));
    return out.join('\\n');
  };
`;

async function inPage(app, body, ...args) {
  const result = await app.runAsync(
    `
    const done = arguments[arguments.length - 1];
    const args = Array.prototype.slice.call(arguments, 0, -1);
    (async () => { ${PAGE_HELPERS} ${body} })().then(done, (e) => done({ pageError: String(e) + (e && e.stack ? " " + e.stack : "") }));
  `,
    ...args,
  );
  if (result && typeof result === 'object' && 'pageError' in result) {
    throw new Error(`in the page: ${typeof result.pageError === 'string' ? result.pageError : JSON.stringify(result.pageError)}`);
  }
  return result;
}

const terminalText = (app, id) => inPage(app, 'return lines(args[0]);', id);

async function waitForText(app, id, needle, what, timeout = HANG_STOP) {
  return app.waitFor(
    async () => {
      const text = await terminalText(app, id);
      return text && text.includes(needle) ? text : false;
    },
    { timeout, what },
  );
}

// Types into the focused element; "\n" is pressed as the Enter key.
async function typeInto(app, text) {
  await app.driver.actions().sendKeys(text.replace(/\n/g, Key.ENTER)).perform();
}

// Opens the first-run local entry the way a user does: expand its group, click the server,
// choose "터미널" in the connection dialog. Returns the new tab's session id.
async function openLocalFromTree(app) {
  const before = await inPage(app, 'return terminalState.sessionCounter;');
  await app.run(`
    const item = [...document.querySelectorAll('${TREE_ITEMS}')]
      .find((n) => n.textContent.includes('localhost'));
    const group = item.closest('.tree-group');
    if (group.classList.contains('collapsed')) group.querySelector('.tree-group-header').click();
  `);
  const item = await app.driver.findElement(
    By.xpath("//div[@id='server-tree']//*[contains(@class,'tree-item') and contains(., 'localhost')]"),
  );
  await item.click();
  await app.driver.findElement(By.id('btn-conn-connect')).click();
  const id = before + 1;
  await app.waitFor(async () => ((await terminalText(app, id)) || '').trim() !== '', {
    what: 'the shell to print its prompt',
  });
  return id;
}

// Shows a hidden tab with the writes to its emulator counted from then on (writtenSinceShown
// reads the count, textWrittenSinceShown the text): how much of the held output the page hands
// the emulator on showing it.
function showCountingWrites(app, id) {
  return inPage(
    app,
    `
    const term = terminalTabs.get(args[0]).term;
    const write = term.write.bind(term);
    window.__written = 0;
    window.__writtenText = [];
    term.write = (data, done) => {
      window.__written += data.length;
      window.__writtenText.push(data);
      return write(data, done);
    };
    const { activateTab } = await import('/workspace/tabs.js');
    activateTab(args[0]);`,
    id,
  );
}

const writtenSinceShown = (app) => inPage(app, 'return window.__written;');
const textWrittenSinceShown = (app) => inPage(app, "return window.__writtenText.join('');");

// Process ids below `rootPid`, from /proc.
function descendants(rootPid) {
  const byParent = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!byParent.has(ppid)) byParent.set(ppid, []);
      byParent.get(ppid).push(Number(d));
    } catch (_) {
      /* gone */
    }
  }
  const out = [];
  const walk = (p) => {
    for (const c of byParent.get(p) || []) {
      out.push(c);
      walk(c);
    }
  };
  walk(rootPid);
  return out;
}

// Resident memory in MB of the program's first process whose name starts with `name` (the web
// process "WebKitWebProces", the core "skelvane"); `field` VmRSS, or VmHWM for the peak.
function rssMb(app, name, field = 'VmRSS') {
  for (const pid of descendants(app.driverProcess.pid)) {
    try {
      const comm = fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      if (!comm.startsWith(name)) continue;
      const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      return Number(new RegExp(`${field}:\\s+(\\d+)`).exec(status)[1]) / 1024;
    } catch (_) {
      /* try the next */
    }
  }
  return NaN;
}

// Proportional set size in MB of the same process (its shared pages split among their users),
// from /proc/PID/smaps_rollup.
function pssMb(app, name) {
  for (const pid of descendants(app.driverProcess.pid)) {
    try {
      const comm = fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      if (!comm.startsWith(name)) continue;
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      return Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]) / 1024;
    } catch (_) {
      /* try the next */
    }
  }
  return NaN;
}

// A process's resident size once its collector and allocator have given back what a burst left:
// right after one the figure can stand 100 MB above where it settles, which under load took up
// to 3 s.
async function settledRssMb(app, name) {
  let least = Infinity;
  for (let i = 0; i < 20; i++) {
    least = Math.min(least, rssMb(app, name));
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
  return least;
}

// The active terminal tab's session id; a test that runs alone, with no tab open yet, opens the
// local entry for one.
async function activeTerminal(app) {
  const id = await inPage(app, 'return terminalTabs.has(state.activeTabId) ? state.activeTabId : null;');
  return id !== null ? id : openLocalFromTree(app);
}

module.exports = {
  activeTerminal,
  PAGE_HELPERS,
  inPage,
  terminalText,
  waitForText,
  typeInto,
  openLocalFromTree,
  showCountingWrites,
  writtenSinceShown,
  textWrittenSinceShown,
  descendants,
  rssMb,
  pssMb,
  settledRssMb,
};
