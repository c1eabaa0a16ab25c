// Catalogue views in the real window: with 1,000 servers and 3,000 services, the time to open the
// server list tab, the service list tab and the network graph, one filter keystroke in each
// table, and the graph's frame time while it settles, at 300 and at 4,000 nodes. A frame's time
// is the run of the layout's animation-frame callback, taken by wrapping requestAnimationFrame.
'use strict';

const { startApp } = require('../../tests/e2e/harness');

const SERVERS = Number(process.env.BENCH_CAT_SERVERS || 1000);
const SERVICES_PER_SERVER = 3;
const SMALL = { servers: 75, services: 225 };

async function page(app, body, ...args) {
  await app.driver.manage().setTimeouts({ script: 900000 });
  const r = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const args = Array.prototype.slice.call(arguments, 0, -1);
    const mod = (p) => import(new URL(p, location.href).href);
    (async () => { ${body} })().then((v) => done(JSON.stringify({ v })),
      (e) => done(JSON.stringify({ e: String(e) + ' ' + String(e && e.stack) })));`, ...args);
  // The answer travels as JSON text: the driver could not read some plain results back.
  const { v, e } = JSON.parse(r);
  if (e) throw new Error(e);
  return v;
}

// Adds servers (in 20 groups) and services (three per server, web, db and was, the db one
// related to the next server) up to the given totals, through the real commands.
function grow(app, servers, servicesPerServer) {
  return page(app, `
    const call = (n, a) => window.__SHELL__.invoke(n, a);
    const [servers, per] = args;
    let groups = await call('db_get_groups', {});
    for (let g = groups.length; g < 20; g++) await call('db_add_group', { name: 'group-' + g, parentId: null });
    groups = await call('db_get_groups', {});
    const have = (await call('db_get_servers', {})).length;
    for (let i = have; i < servers; i++) {
      await call('db_add_server', { server: { id: null, name: 'srv-' + String(i).padStart(4, '0'), host: '10.1.' + (i >> 8) + '.' + (i & 255),
        port: 22, user: 'bench', auth_type: 'password', group_id: groups[i % 20].id, tunnel_enabled: false } });
    }
    const all = await call('db_get_servers', {});
    const owned = new Set((await call('db_get_all_services', {})).map((s) => s.server_id));
    for (let i = 0; i < all.length; i++) {
      if (owned.has(all[i].id)) continue;
      for (let k = 0; k < per; k++) {
        const type = ['web', 'db', 'was'][k];
        const made = await call('db_add_service', { service: { id: null, serverId: all[i].id, name: type + '-' + all[i].name,
          serviceType: type, url: type === 'web' ? 'https://' + all[i].name + '.example' : null,
          host: type === 'web' ? null : all[i].host, port: type === 'db' ? 5432 : null } });
        if (type === 'db') await call('db_set_service_related_servers', { serviceId: made.id, serverIds: [all[(i + 1) % all.length].id] });
      }
    }
    await (await mod('catalogue/data.js')).reloadCatalogue();
    return [all.length, (await call('db_get_all_services', {})).length];`, servers, servicesPerServer);
}

// Opens the graph with requestAnimationFrame wrapped, waits until the layout has come to rest,
// and answers the callbacks' run times.
function graphFrames(app) {
  return page(app, `
    const { isLayoutRunning } = await mod('catalogue/graph.js');
    const graph = await mod('catalogue/list-tabs.js');
    const times = [];
    const raf = window.requestAnimationFrame;
    window.requestAnimationFrame = (cb) => raf((ts) => { const t = performance.now(); cb(ts); times.push(performance.now() - t); });
    const t0 = performance.now();
    await graph.openNetworkTab();
    const open = performance.now() - t0;
    while (isLayoutRunning()) await new Promise((r) => setTimeout(r, 50));
    window.requestAnimationFrame = raf;
    const sorted = [...times].sort((a, b) => a - b);
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    const nodes = document.querySelectorAll('#network-svg .ng-node').length;
    graph.closeNetworkTab();
    return { open, frames: times.length, median: at(0.5), p95: at(0.95), max: sorted[sorted.length - 1], nodes };`);
}

// Tab opens and keystrokes, each the median of five, with the layout the browser does after them.
function tablesTimes(app) {
  return page(app, `
    const lists = await mod('catalogue/list-tabs.js');
    const graph = await mod('catalogue/list-tabs.js');
    const flush = () => document.body.getBoundingClientRect();
    const mid = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const time = async (fn) => { const t = performance.now(); await fn(); flush(); return performance.now() - t; };
    // A table shows its first rows at once and the rest on the following frames: both times.
    const timeBoth = async (fn) => {
      const t = performance.now();
      const all = fn();
      flush();
      const first = performance.now() - t;
      await all;
      flush();
      return [first, performance.now() - t];
    };
    const out = { servers: [], serversAll: [], services: [], servicesAll: [], graph: [], serverKey: [], serverKeyAll: [], serviceKey: [] };
    for (let i = 0; i < 5; i++) {
      const [s1, s2] = await timeBoth(() => lists.openServerListTab());
      out.servers.push(s1);
      out.serversAll.push(s2);
      lists.closeServerListTab();
      // The service table waits for the core's answer before its first rows.
      const [, v2] = await timeBoth(() => lists.openServiceListTab());
      out.servicesAll.push(v2);
      lists.closeServiceListTab();
      out.graph.push(await time(() => graph.openNetworkTab()));
      graph.closeNetworkTab();
    }
    await lists.openServerListTab();
    const { renderServerListPanel } = await mod('catalogue/server-list.js');
    for (const q of ['s', 'sr', 'srv', 'srv-', 'srv-0']) {
      // The call the search field's input handler makes.
      const [k1, k2] = await timeBoth(() => renderServerListPanel(q));
      out.serverKey.push(k1);
      out.serverKeyAll.push(k2);
    }
    lists.closeServerListTab();
    await lists.openServiceListTab();
    const { renderServiceListPanel } = await mod('catalogue/service-list.js');
    // First rows of a service table: the time until the answer is drawn, taken by waiting for the
    // first row of a fresh body.
    const firstRow = async (q) => {
      const body = document.getElementById('svclp-tbody');
      body.replaceChildren();
      const t = performance.now();
      const all = renderServiceListPanel(q, '');
      while (!body.firstChild) await new Promise((r) => setTimeout(r, 0));
      flush();
      const first = performance.now() - t;
      await all;
      return first;
    };
    out.services.push(await firstRow(''));
    for (const q of ['w', 'we', 'web', 'web-', 'web-s']) out.serviceKey.push(await firstRow(q));
    lists.closeServiceListTab();
    return Object.fromEntries(Object.entries(out).map(([k, v]) => [k, mid(v)]));`);
}

const ms = (v) => `${v.toFixed(1)} ms`;

async function benchCatalogue() {
  const app = await startApp();
  try {
    await app.driver.manage().window().setRect({ width: 1280, height: 900 }).catch(() => {});
    const [s1, v1] = await grow(app, SMALL.servers, SERVICES_PER_SERVER);
    const small = await graphFrames(app);
    const [s2, v2] = await grow(app, SERVERS, SERVICES_PER_SERVER);
    const tables = await tablesTimes(app);
    const big = await graphFrames(app);
    console.log(`catalogue views with ${s2} servers and ${v2} services (median of 5, layout included):`);
    console.log(`  open server list tab: first rows ${ms(tables.servers)}, all rows ${ms(tables.serversAll)}`);
    console.log(`  open service list tab: first rows ${ms(tables.services)}, all rows ${ms(tables.servicesAll)}`);
    console.log(`  open graph (drawn, before the layout) ${ms(tables.graph)}   (goal < 100 ms for each open)`);
    console.log(`  one filter keystroke: server table first rows ${ms(tables.serverKey)}, all ${ms(tables.serverKeyAll)};`);
    console.log(`    service table first rows ${ms(tables.serviceKey)}   (goal < 100 ms)`);
    const row = (label, g) => console.log(`  graph frames, ${label}: ${g.nodes} nodes, ${g.frames} frames, median ${ms(g.median)}, p95 ${ms(g.p95)}, max ${ms(g.max)}`);
    row(`${s1} servers + ${v1} services`, small);
    console.log('    (goal < 16 ms at 300 nodes)');
    row(`${s2} servers + ${v2} services`, big);
    console.log('    (the layout visits every pair of nodes in each frame)');
  } finally {
    try { await app.close(); } catch (_) { /* leftovers of a temporary home */ }
  }
}

module.exports = { benchCatalogue };
