// Catalogue set-up steps the catalogue's window tests share: a fresh catalogue made through the
// real commands, the page reloaded, the database read with sqlite3, the opener's record, the
// sidebar menu and the dialog answer file.
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { By } = require('selenium-webdriver');
const { serverRecord, page, db, byId, waitVisible } = require('./ui.js');

const WORK = fs.mkdtempSync(path.join(os.tmpdir(), 'skelvane-e2e-views-'));
const ANSWER_FILE = path.join(WORK, 'dialog-answer.json');
process.on('exit', () => fs.rmSync(WORK, { recursive: true, force: true }));

// The page modules the tests reach into.
const M = { data: 'catalogue/data.js', editor: 'catalogue/editor.js', settings: 'frame/settings.js' };

const HOSTILE = '<img src=x onerror=window.__x=1>&"\'';
const PORT_ERROR = '포트는 0에서 65535 사이의 정수여야 합니다.';

const reload = (app) => page(app, `await (await mod(args[0])).reloadCatalogue();`, M.data);

// Empties the catalogue (servers, then groups) and the page's view of it.
async function resetCatalogue(app) {
  await page(
    app,
    `
    const call = (n, a) => window.__SHELL__.invoke(n, a);
    for (const s of await call('db_get_servers', {})) await call('db_delete_server', { id: s.id });
    for (const g of await call('db_get_groups', {})) await call('db_delete_group', { id: g.id });`,
  );
  await closeListTabs(app);
  await reload(app);
}

async function closeListTabs(app) {
  for (;;) {
    const mark = await app.driver.findElements(
      By.css(
        '#terminal-tabs .tab-servers-tab .tab-close, #terminal-tabs .tab-services-tab .tab-close, #terminal-tabs .tab-network-tab .tab-close',
      ),
    );
    if (mark.length === 0) return;
    await app.run('arguments[0].click();', mark[0]);
  }
}

// Groups by name (parent by name), servers by name (group by name), services by name.
async function seed(app, { groups = [], servers = [], services = [] }) {
  const gid = new Map();
  for (const [name, parent] of groups) {
    gid.set(name, (await db(app, 'db_add_group', { name, parentId: parent ? gid.get(parent) : null })).id);
  }
  const sid = new Map();
  for (const s of servers) {
    const { group, ...rest } = s;
    const created = await db(app, 'db_add_server', { server: serverRecord({ ...rest, group_id: group ? gid.get(group) : null }) });
    sid.set(s.name, (await db(app, 'db_get_servers')).find((x) => x.name === s.name).id);
    void created;
  }
  const vid = new Map();
  for (const v of services) {
    const { server, related = [], ...rest } = v;
    const made = await db(app, 'db_add_service', {
      service: {
        id: null,
        serverId: sid.get(server),
        serviceType: 'web',
        url: null,
        host: null,
        port: null,
        username: null,
        notes: null,
        ...rest,
      },
    });
    if (related.length) await db(app, 'db_set_service_related_servers', { serviceId: made.id, serverIds: related.map((n) => sid.get(n)) });
    vid.set(v.name, made.id);
  }
  await reload(app);
  return { gid, sid, vid };
}

const sqlite = (app, sql) =>
  execFileSync('sqlite3', [path.join(app.env.XDG_DATA_HOME, 'com.orbelin.skelvane', 'servers.db'), sql], { encoding: 'utf8' });
const catalogueDump = (app) =>
  sqlite(
    app,
    'SELECT id, name, parent_id FROM groups ORDER BY id; SELECT * FROM servers ORDER BY id; SELECT id, server_id, name FROM services ORDER BY id;',
  );

const takeOpened = async (app) => (await app.invoke('shell:test|take_opened_urls')).value;

async function sidebarMenu(app, entry) {
  await byId(app, 'btn-sidebar-menu').click();
  await waitVisible(app, 'sidebar-menu');
  await byId(app, entry).click();
}

const activeTab = (app) => page(app, `return (await mod('base/state.js')).state.activeTabId;`);

module.exports = {
  WORK,
  ANSWER_FILE,
  M,
  HOSTILE,
  PORT_ERROR,
  seed,
  resetCatalogue,
  reload,
  sqlite,
  catalogueDump,
  sidebarMenu,
  activeTab,
  takeOpened,
  closeListTabs,
};
