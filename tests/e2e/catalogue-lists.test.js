// The server and service list tabs and the network graph in the real window with the real core:
// filters, the group filter, the close hand-over between tabs, the graph's drawing, search,
// blink, node drag and its frames; one hostile name visited in every catalogue view; a long
// table that draws only the rows near the view; and a long list moved to its end, by real wheel
// steps or at once, that stays there.
'use strict';

const { assert } = require('./harness.js');
const {
  page,
  db,
  byId,
  byCss,
  visible,
  waitVisible,
  typeInto,
  setValue,
  rightClick,
  text,
  texts,
  count,
  SERVICE_LINKS,
  SERVICE_CARD_BUTTON,
  RELATED_SERVER_OPTIONS,
  serverRecord,
} = require('./ui.js');
const { HOSTILE, seed, resetCatalogue, sidebarMenu, activeTab, closeListTabs } = require('./catalogue-steps.js');
const { xdotool } = require('./desktop-drag.js');

// The server list's tab header, the server list's rows and the network graph's legend.
const SERVER_LIST_TAB = '#terminal-tabs .tab-servers-tab';
const SERVER_ROWS = '#slp-tbody tr';
const NETWORK_LEGEND = '#network-panel .network-legend';

// The name column of a table's rows, or the text of its one message row.
const rows = (app, body) =>
  app.run(
    `const trs = [...document.querySelectorAll('#' + arguments[0] + ' tr')];
  if (trs.length === 1 && trs[0].cells.length === 1) return [trs[0].cells[0].textContent];
  return trs.map((r) => r.cells[arguments[1]].textContent);`,
    body,
    body === 'slp-tbody' ? 1 : 2,
  );
const tabButtons = (app) =>
  app.run(`return [...document.querySelectorAll('#terminal-tabs .tab')]
  .map((t) => t.querySelector('.tab-title').textContent + (t.classList.contains('active') ? '*' : ''));`);
const closeTab = (app, cls) => app.run(`document.querySelector('#terminal-tabs .${cls} .tab-close').click();`);
const panelActive = (app, id) => app.run('return document.getElementById(arguments[0]).classList.contains("active");', id);

async function waitRows(app, body, expected, what) {
  await app.waitFor(() => rows(app, body), { until: (seen) => JSON.stringify(seen) === JSON.stringify(expected), what });
}

const catalogue = {
  groups: [['Prod'], ['Dev']],
  servers: [
    { name: 'Web-01', host: 'WEB.example', group: 'Prod' },
    { name: 'db-01', host: '10.0.0.2', group: 'Prod' },
    { name: 'cache', host: 'c.local', group: 'Dev' },
    { name: 'loose', host: '10.9.9.9' },
  ],
  services: [
    { server: 'Web-01', name: 'Shop', url: 'https://shop.example' },
    { server: 'db-01', name: 'pg', serviceType: 'db', host: 'pghost', port: 5432, related: ['Web-01'] },
    { server: 'cache', name: 'redis', serviceType: 'db', host: 'r' },
    { server: 'Web-01', name: 'api', url: 'https://api.example' },
  ],
};

const tests = {
  'list tabs: one button each, filters and the group filter': async (app) => {
    await resetCatalogue(app);
    await seed(app, catalogue);
    await sidebarMenu(app, 'smenu-server-list');
    await sidebarMenu(app, 'smenu-server-list');
    assert.deepEqual(await tabButtons(app), ['서버 목록*']);
    // Servers without a group first, then by group name.
    await waitRows(app, 'slp-tbody', ['loose', 'cache', 'Web-01', 'db-01'], 'all servers');
    for (const [q, expected] of [
      ['web', ['Web-01']],
      ['PROD', ['Web-01', 'db-01']],
      ['10.0', ['db-01']],
      ['zzz', ['검색 결과가 없습니다.']],
    ]) {
      await typeInto(app, 'slp-search', q);
      await waitRows(app, 'slp-tbody', expected, `server search ${q}`);
    }
    await typeInto(app, 'slp-search', '');

    // Of two redraws of a longer table in a row, only the later one's rows are shown.
    await page(
      app,
      `const call = (n, a) => window.__SHELL__.invoke(n, a);
      for (let i = 0; i < 130; i++) await call('db_add_server', { server: { ...args[0], name: 'bulk-' + i } });
      await (await mod('catalogue/data.js')).reloadCatalogue();
      const { renderServerListPanel } = await mod('catalogue/server-list.js');
      await Promise.all([renderServerListPanel(''), renderServerListPanel('bulk-1')]);`,
      serverRecord({ host: 'b', user: 'u' }),
    );
    const bulk = await rows(app, 'slp-tbody');
    assert.equal(bulk.length, 41);
    assert.ok(
      bulk.every((n) => n.startsWith('bulk-1')),
      "only the later redraw's rows",
    );
    await page(
      app,
      `const call = (n, a) => window.__SHELL__.invoke(n, a);
      for (const s of await call('db_get_servers', {})) if (s.name.startsWith('bulk-')) await call('db_delete_server', { id: s.id });
      await (await mod('catalogue/data.js')).reloadCatalogue();`,
    );

    await sidebarMenu(app, 'smenu-service-list');
    assert.deepEqual(await tabButtons(app), ['서버 목록', '서비스 목록*']);
    await app.waitFor(() => count(app, '#svclp-tbody tr'), { until: (n) => n === 4, what: 'four service rows' });
    assert.deepEqual(await texts(app, '#svclp-group option'), ['전체 그룹', 'Dev', 'Prod']);
    await app.run(`const s = document.getElementById('svclp-group'); s.value = 'Prod'; s.dispatchEvent(new Event('change'));`);
    await waitRows(app, 'svclp-tbody', ['Shop', 'api', 'pg'], 'the Prod services');
    await typeInto(app, 'svclp-search', 'PGHOST');
    await waitRows(app, 'svclp-tbody', ['pg'], 'the host search');
    await typeInto(app, 'svclp-search', 'redis');
    await waitRows(app, 'svclp-tbody', ['검색 결과가 없습니다.'], 'no match in Prod');
    // Filters keep their values across activations.
    await byCss(app, SERVER_LIST_TAB).click();
    await byCss(app, '#terminal-tabs .tab-services-tab').click();
    assert.equal(await app.run('return document.getElementById("svclp-search").value;'), 'redis');
    await typeInto(app, 'svclp-search', '');
    await app.run(`const s = document.getElementById('svclp-group'); s.value = ''; s.dispatchEvent(new Event('change'));`);
    await closeListTabs(app);
  },

  "a server row's four buttons are whole and take the real pointer at the default window and wider": async (app) => {
    await resetCatalogue(app);
    await seed(app, { servers: [{ name: 'Web-01', host: 'WEB.example' }] });
    await sidebarMenu(app, 'smenu-server-list');
    await waitRows(app, 'slp-tbody', ['Web-01'], 'the one server');
    // A click's target is recorded and the click stopped, so that no button acts.
    await app.run(`window.__hits = [];
      window.__takeHit = (e) => { window.__hits.push(e.target.closest('button')?.textContent ?? e.target.className);
        e.stopPropagation(); e.preventDefault(); };
      window.addEventListener('click', window.__takeHit, true);`);
    try {
      for (const width of [1200, 1280]) {
        await app.driver.manage().window().setRect({ width, height: 800 });
        await app.waitFor(() => app.run('return innerWidth;'), { until: (w) => w === width, what: `a window ${width} px wide` });
        const buttons = await app.run(`return [...document.querySelectorAll('#slp-tbody .list-actions button')].map((b) => {
          const r = b.getBoundingClientRect(); return [b.textContent, Math.round(r.left) + 3, Math.round(r.right) - 3, Math.round(r.top + r.height / 2)]; });`);
        assert.deepEqual(
          buttons.map((b) => b[0]),
          ['편집', '서비스', 'SFTP', '터미널'],
        );
        await app.run('window.__hits = [];');
        for (const [, left, right, y] of buttons) {
          for (const x of [left, right]) {
            xdotool('mousemove', x, y);
            xdotool('click', 1);
          }
        }
        const expected = buttons.flatMap((b) => [b[0], b[0]]);
        const hits = await app.waitFor(() => app.run('return window.__hits;'), {
          until: (seen) => seen.length >= expected.length,
          what: 'the clicks (the buttons hit)',
        });
        assert.deepEqual(hits, expected, `each button takes clicks at both its ends, ${width} px`);
      }
    } finally {
      await app.run("window.removeEventListener('click', window.__takeHit, true);");
      await app.driver.manage().window().setRect({ width: 1200, height: 800 });
    }
    await closeListTabs(app);
  },

  'closing list tabs hands the pane over: terminal, then server list, then the dashboard': async (app) => {
    await sidebarMenu(app, 'smenu-server-list');
    await sidebarMenu(app, 'smenu-service-list');
    await byId(app, 'btn-network-graph').click();
    assert.deepEqual(await tabButtons(app), ['서버 목록', '서비스 목록', '네트워크*']);
    await sidebarMenu(app, 'smenu-service-list');
    assert.deepEqual(await tabButtons(app), ['서버 목록', '서비스 목록*', '네트워크'], 'only the service list is highlighted');
    await byCss(app, '#terminal-tabs .tab-network-tab').click();
    await closeTab(app, 'tab-network-tab');
    assert.equal(await activeTab(app), 'servers', 'network hands over to the server list');
    await closeTab(app, 'tab-services-tab');
    assert.equal(await activeTab(app), 'servers');
    // With a terminal tab open, closing the server list shows the terminal.
    await db(app, 'db_add_server', { server: serverRecord({ name: 'local', host: '127.0.0.1', user: 'me' }) });
    await page(app, `await (await mod('catalogue/data.js')).reloadCatalogue();`);
    await byCss(app, SERVER_LIST_TAB).click();
    await app.waitFor(() => app.run(`return [...document.querySelectorAll('${SERVER_ROWS}')].map((r) => r.cells[1].textContent);`), {
      until: (names) => names.includes('local'),
      what: 'the local row (the rows listed)',
    });
    await app.run(`const row = [...document.querySelectorAll('${SERVER_ROWS}')].find((r) => r.cells[1].textContent === 'local');
      row.querySelector('.btn-primary').click();`);
    await app.waitFor(() => activeTab(app), { until: (tab) => typeof tab === 'number', what: 'the terminal tab (the active tab)' });
    const session = await activeTab(app);
    await byCss(app, SERVER_LIST_TAB).click();
    assert.equal(
      await app.run(`return document.querySelector('#slp-tbody .slp-status-dot.connected') !== null;`),
      true,
      'the open server is marked',
    );
    await closeTab(app, 'tab-servers-tab');
    assert.equal(await activeTab(app), session);
    await page(app, `(await mod('workspace/tabs.js')).closeTab(args[0]);`, session);
    await app.waitFor(async () => visible(app, 'dashboard'), { what: 'the dashboard' });
    await sidebarMenu(app, 'smenu-service-list');
    await sidebarMenu(app, 'smenu-server-list');
    // The service list is no choice for the server list: the dashboard shows.
    await closeTab(app, 'tab-servers-tab');
    assert.equal(await activeTab(app), null);
    await app.waitFor(async () => visible(app, 'dashboard'), { what: 'the dashboard with the service list left' });
    assert.equal(await panelActive(app, 'service-list-panel'), false);
    await closeTab(app, 'tab-services-tab');
  },

  'graph: nodes and edges, search and blink, a drag moves a node and its lines, frames stop when the tab is left': async (app) => {
    await resetCatalogue(app);
    await seed(app, catalogue);
    await sidebarMenu(app, 'smenu-service-list');
    await byId(app, 'btn-network-graph').click();
    await app.waitFor(() => count(app, '#network-svg .ng-node'), { until: (n) => n === 8, what: 'eight nodes' });
    assert.equal(await count(app, '#network-svg line.ng-owns'), 4);
    assert.equal(await count(app, '#network-svg line.ng-related'), 1);
    assert.equal(await count(app, NETWORK_LEGEND), 1);
    assert.equal(await page(app, `return (await mod('catalogue/graph.js')).isLayoutRunning();`), true, 'the layout runs');
    // Two drawings started in one turn: the later one alone is shown.
    await page(app, `const g = await mod('catalogue/graph.js'); await Promise.all([g.renderNetworkGraph(), g.renderNetworkGraph()]);`);
    assert.equal(await count(app, '#network-svg .ng-node'), 8);
    assert.equal(await count(app, NETWORK_LEGEND), 1);

    await typeInto(app, 'network-search-input', 'db');
    assert.deepEqual(await texts(app, '#network-search-results .network-search-label'), ['db-01', 'redis', 'pg']);
    await byId(app, 'network-search-input').sendKeys('\uE007');
    assert.equal(await app.run('return document.getElementById("network-search-input").value;'), 'db-01');
    assert.equal(await visible(app, 'network-search-results'), false);
    assert.equal(
      await app.run('return document.querySelector(\'[data-node-id^="s"].blinking .ng-server, .ng-node.blinking\') !== null;'),
      true,
    );

    // Wait for the layout to settle, then drag a server node by 60 px.
    await app.waitFor(() => page(app, `return !(await mod('catalogue/graph.js')).isLayoutRunning();`), {
      what: 'the layout to settle',
    });
    // The server that owns the first line, and that line.
    const where = () =>
      app.run(`const line = document.querySelector('line.ng-owns');
      const g = document.querySelector('.ng-node[data-node-id="' + line.dataset.from + '"]');
      return [g.getAttribute('transform'), line.getAttribute('x1'), line.getAttribute('y1'), line.dataset.from];`);
    const before = await where();
    const node = await byCss(app, `.ng-node[data-node-id="${before[3]}"] rect:nth-of-type(2)`);
    await app.driver.actions().move({ origin: node }).press().move({ origin: node, x: 60, y: 40 }).release().perform();
    const after = await where();
    assert.notEqual(after[0], before[0], 'the node moved');
    assert.notDeepEqual(after.slice(1), before.slice(1), 'its line moved with it');

    // Leaving the tab cancels the frame at once; a new drawing on return starts a new layout.
    await byCss(app, '#terminal-tabs .tab-network-tab').click();
    await app.waitFor(() => page(app, `return (await mod('catalogue/graph.js')).isLayoutRunning();`), { what: 'a new layout' });
    await byCss(app, '#terminal-tabs .tab-services-tab').click();
    assert.equal(await page(app, `return (await mod('catalogue/graph.js')).isLayoutRunning();`), false, 'the frame was cancelled');

    await resetCatalogue(app);
    await sidebarMenu(app, 'smenu-service-list');
    await byId(app, 'btn-network-graph').click();
    await app.waitFor(() => text(app, '#network-svg .ng-empty'), { until: (t) => t === '서버 데이터가 없습니다.', what: 'the empty text' });
    assert.equal(await count(app, NETWORK_LEGEND), 0);
    await typeInto(app, 'network-search-input', 'x');
    assert.equal(await text(app, '#network-search-results'), '검색 결과가 없습니다.');
    await typeInto(app, 'network-search-input', '');
    await closeListTabs(app);
  },

  'one hostile name stays text in every view': async (app) => {
    await resetCatalogue(app);
    await seed(app, {
      groups: [[HOSTILE]],
      servers: [{ name: HOSTILE, host: HOSTILE, user: HOSTILE, group: HOSTILE }, { name: 'plain' }],
      services: [
        { server: HOSTILE, name: HOSTILE, url: HOSTILE, notes: HOSTILE, username: HOSTILE, related: ['plain'] },
        { server: 'plain', name: 'rel', related: [HOSTILE] },
      ],
    });
    const literal = async (what) => {
      assert.equal(
        await app.run('return document.querySelectorAll("img:not([src$=\\"app-icon.png\\"])").length;'),
        0,
        `${what}: no element made from the name`,
      );
      assert.equal(await app.run('return window.__x;'), null, what);
    };
    await sidebarMenu(app, 'smenu-server-list');
    await app.waitFor(() => texts(app, '#slp-tbody td'), { until: (seen) => seen.includes(HOSTILE), what: 'the server row' });
    await literal('server list');
    await app.run(
      `[...document.querySelectorAll('${SERVER_ROWS}')].find((r) => r.cells[1].textContent === arguments[0])
      .querySelectorAll('button')[1].click();`,
      HOSTILE,
    );
    await waitVisible(app, 'services-overlay');
    await app.waitFor(() => text(app, '.service-card-name'), { until: (t) => t === HOSTILE, what: 'the card' });
    assert.equal(await text(app, '.service-card-notes'), HOSTILE);
    assert.equal(await text(app, SERVICE_LINKS), HOSTILE);
    await byCss(app, SERVICE_CARD_BUTTON).click();
    await waitVisible(app, 'service-edit-overlay');
    assert.equal(await app.run('return document.getElementById("svc-field-name").value;'), HOSTILE);
    assert.ok((await texts(app, RELATED_SERVER_OPTIONS)).length >= 1);
    await literal('services dialog and editor');
    await byId(app, 'btn-service-edit-cancel').click();
    await byId(app, 'services-close').click();
    await sidebarMenu(app, 'smenu-service-list');
    await app.waitFor(() => texts(app, '#svclp-tbody .svc-link-table'), {
      until: (seen) => seen.includes(HOSTILE),
      what: 'the service row',
    });
    assert.ok((await texts(app, '#svclp-group option')).includes(HOSTILE));
    await literal('service list');
    await byId(app, 'btn-network-graph').click();
    // Names are cut on the nodes; the whole text is in each node's tooltip.
    await app.waitFor(() => texts(app, '#network-svg title'), {
      until: (seen) => seen.includes(`${HOSTILE}\n${HOSTILE}`),
      what: 'the graph node',
    });
    assert.ok((await texts(app, '#network-svg text')).some((t) => t.length > 1 && t.endsWith('…') && HOSTILE.startsWith(t.slice(0, -1))));
    await typeInto(app, 'network-search-input', 'onerror');
    assert.ok((await texts(app, '#network-search-results .network-search-label')).includes(HOSTILE));
    await typeInto(app, 'network-search-input', '');
    await literal('graph');
    await rightClick(app, '.ng-node.ng-server');
    await app.run('document.getElementById("context-menu")?.classList.add("hidden");');
    await page(app, `(await mod(args[0])).openSettingsModal('groups');`, 'frame/settings.js');
    await app.waitFor(() => texts(app, '#group-manager-list .group-name-display'), {
      until: (seen) => seen.includes(HOSTILE),
      what: 'the group row',
    });
    assert.ok((await texts(app, '#new-group-parent option')).some((t) => t.endsWith(HOSTILE)));
    await literal('group manager');
    await byId(app, 'settings-close').click();
    await closeListTabs(app);
  },

  'a long server table draws the rows near the view, each at its place in the whole table': async (app) => {
    await resetCatalogue(app);
    await page(
      app,
      `const call = (n, a) => window.__SHELL__.invoke(n, a);
      for (let i = 0; i < 400; i++) {
        const name = 'row-' + String(i).padStart(3, '0');
        await call('db_add_server', { server: { ...args[0], name, host: i === 321 ? 'needle' : 'h' } });
      }
      await (await mod('catalogue/data.js')).reloadCatalogue();`,
      serverRecord({ user: 'u' }),
    );
    await sidebarMenu(app, 'smenu-server-list');
    // Every drawn row sits where it would in the whole table; the body is as tall as all rows.
    const drawn = () =>
      app.run(`const body = document.getElementById('slp-tbody');
      const h = body.firstElementChild.getBoundingClientRect().height;
      const top = body.getBoundingClientRect().top;
      const rows = [...body.rows].map((r) => [r.cells[1].textContent, Math.round((r.getBoundingClientRect().top - top) / h * 100) / 100]);
      return { rows, all: Math.round(body.getBoundingClientRect().height / h * 100) / 100 };`);
    const placed = ({ rows: list }) => list.every(([name, at]) => at === Number(name.slice(4)));
    await app.waitFor(drawn, { until: (seen) => seen.rows.length > 0, what: 'the first rows' });
    let view = await drawn();
    assert.equal(view.all, 400);
    assert.equal(view.rows[0][0], 'row-000');
    assert.ok(view.rows.length < 100, `${view.rows.length} rows drawn`);
    assert.ok(placed(view), JSON.stringify(view.rows.slice(0, 3)));
    for (const [at, last] of [
      [0.5, false],
      [1, true],
    ]) {
      await app.run(
        `const wrap = document.querySelector('#server-list-panel .list-table-wrap');
        wrap.scrollTop = arguments[0] * wrap.scrollHeight;`,
        at,
      );
      view = await app.waitFor(drawn, {
        until: (seen) =>
          seen.rows.length > 0 &&
          placed(seen) &&
          (!last || seen.rows.at(-1)[0] === 'row-399') &&
          (last || seen.rows.some(([name]) => name === 'row-200')),
        what: `the rows at ${at} of the table`,
      });
      assert.equal(view.all, 400);
    }
    // A search while scrolled to the end shows its rows from the top.
    await typeInto(app, 'slp-search', 'needle');
    await waitRows(app, 'slp-tbody', ['row-321'], 'the one match');
    await setValue(app, 'slp-search', '');
    await app.waitFor(drawn, { until: (seen) => seen.all === 400, what: 'the whole table again' });
    await closeListTabs(app);
    await resetCatalogue(app);
  },

  'a long list moved to its end by real wheel steps or at once stays at its end and shows its last row': async (app) => {
    // 10,000 rows in a list of the page's own, each row built after reading the list's width:
    // a layout while the rows above the view are taken out lets WebKit move the view up.
    const at = await page(
      app,
      `const { showRows } = await mod('ui/row-window.js');
      const scroller = document.createElement('div');
      scroller.id = 'end-probe';
      scroller.style.cssText = 'position:fixed;left:320px;top:120px;width:400px;height:480px;overflow:auto;z-index:9999;background:#222';
      const host = document.createElement('div');
      host.style.setProperty('--row-height', '24px');
      scroller.appendChild(host);
      document.body.appendChild(scroller);
      const makeRow = (name) => {
        const row = document.createElement('div');
        row.className = 'end-row';
        row.style.cssText = 'height:24px;overflow:hidden;color:#fff';
        row.style.maxWidth = host.clientWidth + 'px';
        row.textContent = name;
        return row;
      };
      showRows(host, { scroller, items: Array.from({ length: 10000 }, (_, i) => 'row-' + i), makeRow });
      const box = scroller.getBoundingClientRect();
      return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];`,
    );
    // Where the list is scrolled and how far it can be, and its last drawn row with whether that
    // row lies inside the list's view; read once the page has drawn two frames.
    const VIEW = `await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const l = document.getElementById('end-probe');
      const rows = l.querySelectorAll('.end-row');
      const last = rows[rows.length - 1];
      const r = last.getBoundingClientRect();
      const box = l.getBoundingClientRect();
      return { top: l.scrollTop, end: l.scrollHeight - l.clientHeight, last: last.textContent,
        inView: r.top >= box.top - 1 && r.bottom <= box.bottom + 1 };`;
    const moves = {
      'real wheel steps from the top': async () => {
        await page(app, "document.getElementById('end-probe').scrollTop = 0;");
        xdotool('mousemove', ...at);
        // However long the way takes: each wait stops only a wheel that no longer moves the list.
        const atEnd = (view) => view.top >= view.end && view.last === 'row-9999';
        let now = await page(app, VIEW);
        while (!atEnd(now)) {
          const from = now.top;
          now = await app.waitFor(
            () => {
              xdotool('click', '--repeat', 25, '--delay', 5, 5);
              return page(app, VIEW);
            },
            {
              until: (view) => view.top > from || atEnd(view),
              interval: 0,
              what: `the wheel to move the list on from ${from} px to its end`,
            },
          );
        }
      },
      'one jump from 700 px above the end': async () => {
        await page(
          app,
          `const probe = document.getElementById('end-probe'); probe.scrollTop = probe.scrollHeight - probe.clientHeight - 700; ${VIEW}`,
        );
        await page(app, "const l = document.getElementById('end-probe'); l.scrollTop = l.scrollHeight;");
      },
    };
    const seen = {};
    for (const [what, move] of Object.entries(moves)) {
      await move();
      const { top, end, last, inView } = await page(app, VIEW);
      seen[what] = { atEnd: top === end || `${top} of ${end}`, last, inView };
    }
    const expected = Object.fromEntries(Object.keys(moves).map((what) => [what, { atEnd: true, last: 'row-9999', inView: true }]));
    assert.deepEqual(seen, expected);
    await page(
      app,
      "(await mod('ui/row-window.js')).forgetRows(document.querySelector('#end-probe > div')); document.getElementById('end-probe').remove();",
    );
  },
};

module.exports = { tests };
