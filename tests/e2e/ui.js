// Small steps the window tests share: the selectors of the page's parts that several tests
// look for, the catalogue's server record, page scripts that import the page's own modules,
// commands, element look-ups, typing, the page's confirm dialog and alerts.
'use strict';

const { By, until } = require('selenium-webdriver');
const { withTimeout, HANG_STOP } = require('./harness.js');

// A server's SFTP tab, one of its file lists (pane 'remote' or 'local') and its buttons (by
// data-action: 'mkdir', 'upload', 'remote-up', 'refresh'...). Page scripts quote them in '...'.
const sftpTab = (serverId) => `.sftp-container[data-server-id="${serverId}"]`;
const sftpList = (serverId, pane) => `${sftpTab(serverId)} [data-role="${pane}-file-list"]`;
const sftpAction = (serverId, action) => `${sftpTab(serverId)} [data-action="${action}"]`;
// The crumbs of the remote path above an SFTP tab's list (tab: sftpTab(id) or '.sftp-container.active').
const remoteCrumbs = (tab) => `${tab} [data-role="remote-breadcrumb"] .sftp-crumb`;
// The server tree: a server's row, a group's header (group id "null": the ungrouped servers'
// bucket) and every server row.
const treeItem = (serverId) => `.tree-item[data-server-id="${serverId}"]`;
const groupHeader = (groupId) => `.tree-group-header[data-group-id="${groupId}"]`;
const TREE_ITEMS = '#server-tree .tree-item';
// The login picker's choices.
const USER_PICKER_ITEMS = '#user-picker-list .user-picker-item';
// The services panel: the links of its cards, the first card's edit button, the choices of the
// related server.
const SERVICE_LINKS = '#services-list .svc-link';
const SERVICE_CARD_BUTTON = '#services-list .service-card .btn-sm';
const RELATED_SERVER_OPTIONS = '#svc-related-select option';
// The buttons of the page's own confirm dialog.
const CONFIRM_OK = '.confirm-overlay .confirm-ok';
const CONFIRM_CANCEL = '.confirm-overlay .confirm-cancel';

// A server record as db_add_server takes it (and a backup file holds it, with group_name and
// sort_order besides): a new password login, no jump host; the fields given replace these.
const serverRecord = (fields = {}) => ({
  id: null,
  name: 'srv',
  host: '10.0.0.1',
  port: 22,
  user: 'root',
  auth_type: 'password',
  password: null,
  key_path: null,
  group_id: null,
  tunnel_enabled: false,
  tunnel_host: null,
  tunnel_port: null,
  tunnel_user: null,
  tunnel_auth_type: null,
  tunnel_password: null,
  tunnel_key_path: null,
  ...fields,
});

// A page script (see App.page) and a command's value (App.command), as the catalogue tests call them.
const page = (app, body, ...args) => app.page(body, ...args);
const db = (app, name, args = {}) => app.command(name, args);

const byId = (app, id) => app.driver.findElement(By.id(id));
const byCss = (app, css) => app.driver.findElement(By.css(css));

function visible(app, id) {
  return app.run('const e = document.getElementById(arguments[0]); return !!e && e.getClientRects().length > 0;', id);
}

const waitVisible = (app, id) => app.waitFor(() => visible(app, id), { what: `${id} to show` });
const waitHidden = (app, id) => app.waitFor(async () => !(await visible(app, id)), { what: `${id} to hide` });

async function typeInto(app, id, text) {
  const el = await byId(app, id);
  await el.clear();
  if (text) await el.sendKeys(text);
}

// Sets a field's value and fires its input event at once (long texts would take minutes as keys).
function setValue(app, id, value) {
  return app.run(
    `const e = document.getElementById(arguments[0]); e.value = arguments[1];
    e.dispatchEvent(new Event('input', { bubbles: true }));`,
    id,
    value,
  );
}

// WebKit's automation follows a right button press with a left click, which would close a menu
// at once; a real right-click gives only the contextmenu event, so send that one.
function rightClick(app, css) {
  return app.run(
    `const el = document.querySelector(arguments[0]);
    const r = el.getBoundingClientRect();
    el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2,
      clientX: r.left + 10, clientY: r.top + r.height / 2 }));`,
    css,
  );
}

async function acceptAlert(app) {
  await withTimeout(app.driver.wait(until.alertIsPresent(), HANG_STOP), HANG_STOP + 1000, 'alert');
  const alert = await app.driver.switchTo().alert();
  const text = await alert.getText();
  await alert.accept();
  return text;
}

// Answers the page's own confirm dialog; returns its message.
async function confirmPageDialog(app, ok = true) {
  const box = await app.waitFor(
    () => app.run('const m = document.querySelector(".confirm-overlay.visible .confirm-msg"); return m && m.innerText;'),
    { what: 'the confirm dialog' },
  );
  await byCss(app, ok ? CONFIRM_OK : CONFIRM_CANCEL).click();
  await app.waitFor(() => app.run('return document.querySelectorAll(".confirm-overlay").length;'), {
    until: (n) => n === 0,
    what: 'the confirm dialog to close (the dialogs open)',
  });
  return box;
}

const text = (app, css) => app.run('const e = document.querySelector(arguments[0]); return e ? e.textContent : null;', css);
const texts = (app, css) => app.run('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent);', css);
const count = (app, css) => app.run('return document.querySelectorAll(arguments[0]).length;', css);

module.exports = {
  sftpTab,
  sftpList,
  sftpAction,
  remoteCrumbs,
  treeItem,
  groupHeader,
  TREE_ITEMS,
  USER_PICKER_ITEMS,
  SERVICE_LINKS,
  SERVICE_CARD_BUTTON,
  RELATED_SERVER_OPTIONS,
  CONFIRM_OK,
  CONFIRM_CANCEL,
  serverRecord,
  page,
  db,
  byId,
  byCss,
  visible,
  waitVisible,
  waitHidden,
  typeInto,
  setValue,
  rightClick,
  acceptAlert,
  confirmPageDialog,
  text,
  texts,
  count,
};
