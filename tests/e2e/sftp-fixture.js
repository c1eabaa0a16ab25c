// What the file browser's end-to-end tests share: a private target sshd and a jump-host sshd
// (started when the test file loads, so their ssh wrapper can lead the program's PATH), a
// work folder on the target that belongs to its non-root test user, servers in the catalogue,
// and page helpers that open SFTP tabs and read their status lines and rows.
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { ROOT, sleep, HANG_STOP } = require('./harness');
const { sftpTab, sftpList, CONFIRM_OK, CONFIRM_CANCEL, serverRecord } = require('./ui');

function startSshd(dir) {
  const out = execFileSync(path.join(ROOT, 'tests', 'fixtures', 'sshd', 'start-sshd'), [dir], { encoding: 'utf8', timeout: 60000 });
  return Object.fromEntries(
    out
      .trim()
      .split('\n')
      .map((l) => l.split(/=(.*)/s).slice(0, 2)),
  );
}

// Starts both servers (a fixture that cannot start fails the file's tests) and makes the
// remote work folder; everything is removed when the test process ends.
function startFixture() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'skelvane-e2e-sftp-'));
  fs.chmodSync(dir, 0o755); // the sshd reads authorized_keys as the test user
  const target = startSshd(path.join(dir, 'target'));
  const jump = startSshd(path.join(dir, 'jump'));
  const [, , uid, gid, , home] = execFileSync('getent', ['passwd', target.USER], { encoding: 'utf8' }).trim().split(':');
  const remote = path.join(home, `skelvane-e2e-${process.pid}`);
  fs.mkdirSync(remote);
  fs.chownSync(remote, Number(uid), Number(gid));
  process.on('exit', () => {
    for (const pid of [target.PID, jump.PID]) {
      try {
        process.kill(Number(pid));
      } catch (_) {
        /* already gone */
      }
    }
    fs.rmSync(remote, { recursive: true, force: true });
    fs.rmSync(dir, { recursive: true, force: true });
  });
  return { dir, target, jump, remote, uid: Number(uid), gid: Number(gid), home };
}

const fixture = startFixture();

// Makes files and folders on the target's disk as its test user: {name: text | {…}}.
function makeRemote(base, tree) {
  fs.mkdirSync(base, { recursive: true });
  fs.chownSync(base, fixture.uid, fixture.gid);
  for (const [name, value] of Object.entries(tree)) {
    const p = path.join(base, name);
    if (typeof value === 'string' || Buffer.isBuffer(value)) {
      fs.writeFileSync(p, value);
      fs.chownSync(p, fixture.uid, fixture.gid);
    } else {
      makeRemote(p, value);
    }
  }
}

function makeLocal(base, tree) {
  fs.mkdirSync(base, { recursive: true });
  for (const [name, value] of Object.entries(tree)) {
    const p = path.join(base, name);
    if (typeof value === 'string' || Buffer.isBuffer(value)) fs.writeFileSync(p, value);
    else makeLocal(p, value);
  }
}

// A folder tree as {name: text | {…}}, read back from disk (hidden names too).
function readTree(base) {
  const out = {};
  for (const e of fs.readdirSync(base, { withFileTypes: true })) {
    const p = path.join(base, e.name);
    out[e.name] = e.isDirectory() ? readTree(p) : fs.readFileSync(p, 'utf8');
  }
  return out;
}

const programOptions = () => ({ env: { PATH: `${fixture.target.SSH_WRAPPER_DIR}:${process.env.PATH}` } });

const page = (app, body, ...args) => app.page(body, ...args);
const command = (app, name, args = {}) => app.command(name, args);

// Adds a server (fields over the target's password login) and reloads the page's catalogue.
async function addServer(app, fields) {
  const t = fixture.target;
  const server = serverRecord({
    name: 'sftp-test',
    host: '127.0.0.1',
    port: Number(t.PORT),
    user: t.USER,
    password: t.PASSWORD,
    ...fields,
  });
  const id = await command(app, 'db_add_server', { server });
  await page(app, "await (await mod('catalogue/data.js')).reloadCatalogue();");
  return { ...server, id: typeof id === 'number' ? id : id.id };
}

// What a file's tests share, made once in its program by the first test that asks, so that every
// test also runs alone: `remote` (below the target's work folder) and `local` (in the program's
// home) are the file's work folders, both named `folder`; `server` is a server over the target's
// password login with `fields` on top, the page's notices are watched (watchPage); with `tab`,
// the server's SFTP tab is open with its status lines recorded (watchStatuses) and its local
// pane in `local`, opened again when an earlier test closed it, and shown (an earlier test may
// have shown another tab). A set-up that failed fails every test that asks for it.
const setUps = new WeakMap();
async function setUpServer(app, options) {
  const made = await madeServer(app, options);
  if (options.tab && !(await statusesWatched(app, made.id))) {
    if (!(await app.run(`return !!document.querySelector('${sftpTab(made.id)}');`))) await openSftp(app, made.id);
    await watchStatuses(app, made.id);
    await navigate(app, made.id, 'local', made.local);
  }
  if (options.tab) await page(app, "(await mod('workspace/tabs.js')).activateTab(args[0]);", `s:${made.id}`);
  return made;
}

function madeServer(app, { folder, fields = {}, tab = false }) {
  if (!setUps.has(app)) setUps.set(app, new Map());
  const made = setUps.get(app);
  if (!made.has(folder)) {
    made.set(
      folder,
      (async () => {
        const remote = path.join(fixture.remote, folder);
        const local = path.join(app.home, folder);
        makeRemote(remote, {});
        makeLocal(local, {});
        const server = await addServer(app, fields);
        await watchPage(app);
        if (tab) {
          await openSftp(app, server.id);
          await watchStatuses(app, server.id);
          await navigate(app, server.id, 'local', local);
        }
        return { server, id: server.id, remote, local };
      })(),
    );
  }
  return made.get(folder);
}

// Opens the server's SFTP tab through the feature (optionally with a login) and waits until
// both panes have listed (or the remote side has failed).
async function openSftp(app, serverId, login = null) {
  await page(
    app,
    `
    const { state } = await mod('base/state.js');
    const { openSftpTab } = await mod('sftp/sftp-tab.js');
    openSftpTab(state.servers.find((s) => s.id === args[0]), args[1]);`,
    serverId,
    login,
  );
  return waitStatus(app, serverId, 'remote', /개 항목\)$|^연결 실패: /);
}

// The text of a tab's element with data-role `role` ("remote-status", ...), or null.
const roleText = (app, serverId, role) =>
  app.run(
    `
  const c = document.querySelector('${sftpTab(serverId)}');
  const el = c && c.querySelector('[data-role="' + arguments[1] + '"]');
  return el ? el.textContent : null;`,
    serverId,
    role,
  );

async function waitStatus(app, serverId, pane, pattern, timeout = HANG_STOP) {
  let last = null;
  try {
    return await app.waitFor(
      async () => {
        last = await roleText(app, serverId, `${pane}-status`);
        return last !== null && pattern.test(last) && last;
      },
      { timeout, what: `${pane} status ${pattern}` },
    );
  } catch (e) {
    e.message += ` (last: ${JSON.stringify(last)})`;
    throw e;
  }
}

// The names shown in a pane's list, in order.
const rowNames = (app, serverId, pane) =>
  app.run(
    `
  const c = document.querySelector('${sftpTab(serverId)}');
  return [...c.querySelectorAll('[data-role="' + arguments[1] + '-file-list"] .sftp-file-row .sftp-file-label')]
    .map((l) => l.textContent);`,
    serverId,
    pane,
  );

// Navigates a pane through the feature and waits for its listing.
async function navigate(app, serverId, pane, folder) {
  await page(
    app,
    `
    const fp = await mod('sftp/file-pane.js');
    (args[1] === 'remote' ? fp.sftpNavigate : fp.localNavigate)(args[0], args[2]);`,
    serverId,
    pane,
    folder,
  );
  return waitStatus(app, serverId, pane, new RegExp(`^${folder.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} {2}\\(\\d+개 항목\\)$`));
}

// Counts the "sftp-disconnected" events of each server and records the toasts and download
// notices shown (their texts as they came), from now on: a notice that removes itself a few
// seconds later is still seen by a test that looks after a long check.
const watchPage = (app) =>
  app.run(`
  if (window.__sftpWatch) return;
  window.__sftpWatch = { ends: {}, toasts: [], downloads: [] };
  window.__SHELL__.listen('sftp-disconnected', (e) => {
    window.__sftpWatch.ends[e.payload] = (window.__sftpWatch.ends[e.payload] || 0) + 1;
  });
  new MutationObserver((records) => {
    for (const r of records) for (const n of r.addedNodes) {
      if (n.classList && n.classList.contains('sftp-toast')) window.__sftpWatch.toasts.push(n.textContent);
      if (n.classList && n.classList.contains('download-toast')) window.__sftpWatch.downloads.push(n.textContent);
    }
  }).observe(document.body, { childList: true });`);

// Records every text the tab's status lines show from now on: statusHistory reads them.
const watchStatuses = (app, serverId) =>
  app.run(
    `
  const c = document.querySelector('${sftpTab(serverId)}');
  window.__statuses = window.__statuses || {};
  window.__statusTabs = window.__statusTabs || {};
  window.__statusTabs[arguments[0]] = c;
  const seen = window.__statuses[arguments[0]] = { remote: [], local: [], progress: [] };
  for (const pane of ['remote', 'local']) {
    const el = c.querySelector('[data-role="' + pane + '-status"]');
    new MutationObserver(() => seen[pane].push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });
  }
  const pct = c.querySelector('[data-role="remote-progress-pct"]');
  new MutationObserver(() => seen.progress.push(pct.classList.contains('hidden') ? 'hidden' : pct.textContent))
    .observe(pct, { childList: true, characterData: true, subtree: true, attributes: true });`,
    serverId,
  );
// Whether the status lines recorded are those of the server's open tab.
const statusesWatched = (app, serverId) =>
  app.run('const c = window.__statusTabs && window.__statusTabs[arguments[0]]; return !!c && c.isConnected;', serverId);
const statusHistory = (app, serverId) => app.run('return window.__statuses[arguments[0]];', serverId);
// The frames the page has painted since it was first asked (a requestAnimationFrame count).
const framesPainted = (app) =>
  app.run(`
  if (window.__frames === undefined) {
    window.__frames = 0;
    const tick = () => { window.__frames++; requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
  }
  return window.__frames;`);
// Forgets what the status lines showed so far (the next waitSeen looks at what follows).
const resetStatuses = (app, serverId) =>
  app.run(
    `
  const seen = window.__statuses[arguments[0]];
  for (const k of Object.keys(seen)) seen[k].length = 0;`,
    serverId,
  );

// Waits until a pane's status line has shown a text matching `pattern` since the last reset
// (a transfer's outcome is soon replaced by the new listing's count).
async function waitSeen(app, serverId, pane, pattern, timeout = HANG_STOP) {
  let seen = [];
  try {
    return await app.waitFor(
      async () => {
        seen = (await statusHistory(app, serverId))[pane];
        return seen.find((t) => pattern.test(t));
      },
      { timeout, what: `${pane} status ${pattern}` },
    );
  } catch (e) {
    e.message += ` (seen: ${JSON.stringify(seen.slice(-8))})`;
    throw e;
  }
}

// Answers the open confirmation dialog (true: its OK button) and gives back its message.
async function answerConfirm(app, ok) {
  const message = await app.waitFor(
    () =>
      app.run(`
    const box = document.querySelector('.confirm-overlay .confirm-box');
    return box && { text: box.querySelector('.confirm-msg').innerText, ok: box.querySelector('.confirm-ok').textContent };`),
    { what: 'the confirmation dialog' },
  );
  await app.run(`document.querySelector('${ok ? CONFIRM_OK : CONFIRM_CANCEL}').click();`);
  return message;
}

// The row of a pane by its shown name (a WebDriver element).
async function rowElement(app, serverId, pane, name) {
  const { By } = require('selenium-webdriver');
  const rows = await app.driver.findElements(By.css(`${sftpList(serverId, pane)} .sftp-file-row`));
  for (const row of rows) {
    if ((await row.findElement(By.css('.sftp-file-label')).getAttribute('textContent')) === name) return row;
  }
  throw new Error(`no ${pane} row named ${name}`);
}

// How many toasts the page has shown so far, and whether the notice of a connection that ended
// on its own is among those shown since the `since`th.
const toastsShown = (app) => app.run('return window.__sftpWatch.toasts.length;');
const lostNoticeShown = async (app, since = 0) =>
  (await app.run('return window.__sftpWatch.toasts.slice(arguments[0]);', since)).some((t) => t.includes('SFTP 연결이 끊어졌습니다.'));

module.exports = {
  setUpServer,
  lostNoticeShown,
  toastsShown,
  watchStatuses,
  statusHistory,
  framesPainted,
  resetStatuses,
  waitSeen,
  answerConfirm,
  rowElement,
  fixture,
  makeRemote,
  makeLocal,
  readTree,
  programOptions,
  page,
  command,
  addServer,
  openSftp,
  roleText,
  waitStatus,
  rowNames,
  navigate,
  watchPage,
  sleep,
};
