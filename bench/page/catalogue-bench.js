// Catalogue views in the real window: with 1,000 servers and 3,000 services, the time to open the
// server list tab, the service list tab and the network graph, a scroll and one filter keystroke
// in each table, and the graph's frames while it settles, at 300 and at 4,000 nodes. Each time
// includes the style and layout WebKit does for it (forced by reading a size); a frame is the
// layout's animation-frame callback, alone and with that style and layout, taken by wrapping
// requestAnimationFrame; the interval between frames adds painting. Two references: the frame
// work of the settled 300-node graph moved as a whole, with and without its node texts, and the
// intervals of frames that repaint one small box (what painting costs on this machine now).
'use strict';

const { startBenchWindow, loadAverage: load } = require('./bench-window');

const SERVERS = Number(process.env.BENCH_CAT_SERVERS || 1000);
const SERVICES_PER_SERVER = 3;
const SMALL = { servers: 75, services: 225 };

async function page(app, body, ...args) {
  await app.driver.manage().setTimeouts({ script: 900000 });
  const r = await app.driver.executeAsyncScript(
    `
    const done = arguments[arguments.length - 1];
    const args = Array.prototype.slice.call(arguments, 0, -1);
    const mod = (p) => import(new URL(p, location.href).href);
    (async () => { ${body} })().then((v) => done(JSON.stringify({ v })),
      (e) => done(JSON.stringify({ e: String(e) + ' ' + String(e && e.stack) })));`,
    ...args,
  );
  // The answer travels as JSON text: the driver could not read some plain results back.
  const { v, e } = JSON.parse(r);
  if (e) throw new Error(e);
  return v;
}

// Adds servers (in 20 groups) and services (three per server, web, db and was, the db one
// related to the next server) up to the given totals, through the real commands.
function grow(app, servers, servicesPerServer) {
  return page(
    app,
    `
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
    return [all.length, (await call('db_get_all_services', {})).length];`,
    servers,
    servicesPerServer,
  );
}

// Opens the graph with requestAnimationFrame wrapped, waits until the layout has come to rest,
// and answers each frame's callback time, with the style and layout after it, and the intervals.
function graphFrames(app, withTexts = false) {
  return page(
    app,
    `
    const { isLayoutRunning } = await mod('catalogue/graph.js');
    const lists = await mod('catalogue/list-tabs.js');
    const flush = () => document.body.getBoundingClientRect();
    const calls = [];
    const frames = [];
    const gaps = [];
    let last = null;
    const raf = window.requestAnimationFrame;
    window.requestAnimationFrame = (cb) => raf((ts) => {
      const t = performance.now();
      if (last !== null) gaps.push(t - last);
      last = t;
      cb(ts);
      calls.push(performance.now() - t);
      flush();
      frames.push(performance.now() - t);
    });
    await lists.openNetworkTab();
    while (isLayoutRunning()) await new Promise((r) => setTimeout(r, 50));
    window.requestAnimationFrame = raf;
    const spread = (xs) => {
      const sorted = [...xs].sort((a, b) => a - b);
      const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
      return { median: at(0.5), p95: at(0.95), max: sorted[sorted.length - 1] };
    };
    const nodes = document.querySelectorAll('#network-svg .ng-node').length;
    // The settled graph moved by a few tenths of a pixel in each of 21 frames, as the layout's
    // last steps do: the style and layout of that, with the node texts and with them hidden.
    const texts = args[0] ? { shown: await moveAll(null), hidden: await moveAll('#network-svg text { display: none; }') } : null;
    lists.closeNetworkTab();
    return { frames: calls.length, nodes, call: spread(calls), frame: spread(frames), gap: spread(gaps), texts };

    async function moveAll(css) {
      const sheet = document.createElement('style');
      sheet.textContent = css ?? '';
      document.head.appendChild(sheet);
      const els = [...document.querySelectorAll('#network-svg .ng-node')];
      const at = els.map((el) => el.getAttribute('transform'));
      const xy = at.map((t) => t.match(/[-\\d.]+/g).map(Number));
      const times = [];
      for (let k = 0; k < 21; k++) {
        await new Promise((r) => raf(r));
        const t = performance.now();
        const d = k % 2 ? 0.3 : -0.3;
        els.forEach((el, i) => el.setAttribute('transform', 'translate(' + (xy[i][0] + d) + ',' + xy[i][1] + ')'));
        flush();
        times.push(performance.now() - t);
      }
      els.forEach((el, i) => el.setAttribute('transform', at[i]));
      sheet.remove();
      return spread(times).median;
    }`,
    withTexts,
  );
}

// The floor of this machine's painting: the intervals between frames that each repaint one small
// box and nothing else.
function paintFloor(app) {
  return page(
    app,
    `
    const box = document.createElement('div');
    box.style.cssText = 'position: fixed; left: 40px; top: 40px; width: 10px; height: 10px; background: #234; z-index: 50;';
    document.body.appendChild(box);
    const frame = () => new Promise((r) => requestAnimationFrame(() => r(performance.now())));
    for (let i = 0; i < 3; i++) await frame();
    const gaps = [];
    let last = await frame();
    for (let i = 0; i < 40; i++) {
      box.style.background = i % 2 ? '#234' : '#345';
      const t = await frame();
      gaps.push(t - last);
      last = t;
    }
    box.remove();
    gaps.sort((a, b) => a - b);
    return { median: gaps[20], p95: gaps[38] };`,
  );
}

// Tab opens, scrolls and keystrokes, each the median of five: the time until the rows are in and
// laid out, and for the opens also until the next frame has been painted.
function tablesTimes(app) {
  return page(
    app,
    `
    const { invoke } = await mod('base/bridge.js');
    const lists = await mod('catalogue/list-tabs.js');
    const flush = () => document.body.getBoundingClientRect();
    const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const mid = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const $ = (id) => document.getElementById(id);
    // What the step before left to do (a closed graph's teardown, its painting) is done before
    // the next stopwatch starts.
    const calm = async () => { flush(); await painted(); await painted(); };
    const open = async (fn, out) => {
      await calm();
      const t = performance.now();
      await fn();
      flush();
      out.shown.push(performance.now() - t);
      await painted();
      out.painted.push(performance.now() - t);
    };
    // The body's rows change (the service table's first after the core's answer).
    const changed = (body) => new Promise((r) => {
      const watch = new MutationObserver(() => { watch.disconnect(); r(); });
      watch.observe(body, { childList: true });
    });
    // A jump to the middle of the table: the window of rows moves there.
    const scroll = async (body) => {
      const wrap = body.closest('.list-table-wrap');
      wrap.scrollTop = 0;
      await calm();
      const t = performance.now();
      const moved = changed(body);
      wrap.scrollTop = wrap.scrollHeight / 2;
      // A table drawn whole has no rows to add: then the scroll is over once painted.
      await Promise.race([moved, painted().then(painted)]);
      flush();
      return performance.now() - t;
    };
    // What the search field's input event does, until the new rows are laid out.
    const keystroke = async (field, body, text) => {
      await calm();
      const t = performance.now();
      const drawn = changed(body);
      field.value = text;
      field.dispatchEvent(new Event('input', { bubbles: true }));
      await drawn;
      flush();
      return performance.now() - t;
    };
    const sv = { shown: [], painted: [] };
    const vv = { shown: [], painted: [] };
    const gv = { shown: [], painted: [] };
    const out = { serverScroll: [], serviceScroll: [], fetch: [], serverKey: [], serviceKey: [] };
    for (let i = 0; i < 5; i++) {
      await open(() => lists.openServerListTab(), sv);
      out.serverScroll.push(await scroll($('slp-tbody')));
      $('slp-tbody').closest('.list-table-wrap').scrollTop = 0;
      lists.closeServerListTab();
      await open(() => lists.openServiceListTab(), vv);
      out.serviceScroll.push(await scroll($('svclp-tbody')));
      $('svclp-tbody').closest('.list-table-wrap').scrollTop = 0;
      lists.closeServiceListTab();
      await open(() => lists.openNetworkTab(), gv);
      lists.closeNetworkTab();
      await calm();
      const t = performance.now();
      const services = await invoke('db_get_all_services');
      out.fetch.push(performance.now() - t);
      out.fetchKb = JSON.stringify(services).length / 1024;
    }
    await lists.openServerListTab();
    for (const q of ['s', 'sr', 'srv', 'srv-', 'srv-0']) out.serverKey.push(await keystroke($('slp-search'), $('slp-tbody'), q));
    $('slp-search').value = '';
    lists.closeServerListTab();
    await lists.openServiceListTab();
    for (const q of ['w', 'we', 'web', 'web-', 'web-s']) out.serviceKey.push(await keystroke($('svclp-search'), $('svclp-tbody'), q));
    $('svclp-search').value = '';
    lists.closeServiceListTab();
    const both = (o) => ({ shown: mid(o.shown), painted: mid(o.painted) });
    const result = Object.fromEntries(Object.entries(out).map(([k, v]) => [k, Array.isArray(v) ? mid(v) : v]));
    return { ...result, servers: both(sv), services: both(vv), graph: both(gv) };`,
  );
}

const ms = (v) => `${v.toFixed(1)} ms`;

async function benchCatalogue() {
  const app = await startBenchWindow();
  try {
    // The machine is shared: the load average before each part.
    const [s1, v1] = await grow(app, SMALL.servers, SERVICES_PER_SERVER);
    const smallLoad = load();
    const small = await graphFrames(app, true);
    const floorLoad = load();
    const floor = await paintFloor(app);
    const [s2, v2] = await grow(app, SERVERS, SERVICES_PER_SERVER);
    const tablesLoad = load();
    const tables = await tablesTimes(app);
    const bigLoad = load();
    const big = await graphFrames(app);
    console.log(`catalogue views with ${s2} servers and ${v2} services (median of 5; load ${tablesLoad}):`);
    const opened = (what, o) => console.log(`  open ${what}: rows shown ${ms(o.shown)}, next frame painted ${ms(o.painted)}`);
    opened('server list tab', tables.servers);
    console.log(`    a scroll to the middle of the table: rows shown ${ms(tables.serverScroll)}`);
    opened('service list tab', tables.services);
    console.log(`    of which db_get_all_services alone ${ms(tables.fetch)} (${Math.round(tables.fetchKb)} KiB of JSON)`);
    console.log(`    a scroll to the middle of the table: rows shown ${ms(tables.serviceScroll)}`);
    console.log(
      `  open graph (drawn and laid out, before the layout's frames) ${ms(tables.graph.shown)}, painted with the layout's first step ${ms(tables.graph.painted)}`,
    );
    console.log('    (goal < 100 ms for each open)');
    console.log(
      `  one filter keystroke, until its rows are laid out: server table ${ms(tables.serverKey)}, service table ${ms(tables.serviceKey)}`,
    );
    console.log('    (goal < 100 ms; the service table asks the core for every service at each keystroke)');
    const spread = (g) => `median ${ms(g.median)}, p95 ${ms(g.p95)}, max ${ms(g.max)}`;
    const row = (label, g, at) => {
      console.log(`  graph frames, ${label}: ${g.nodes} nodes, ${g.frames} frames (load ${at})`);
      console.log(`    callback ${spread(g.call)}`);
      console.log(`    callback with its style and layout ${spread(g.frame)}`);
      console.log(`    interval between frames (painting included) ${spread(g.gap)}`);
    };
    row(`${s1} servers + ${v1} services`, small, smallLoad);
    console.log(
      `    every node moved once a frame: style and layout ${ms(small.texts.shown)}, ${ms(small.texts.hidden)} with the node texts hidden`,
    );
    console.log('    (goal < 16 ms at 300 nodes)');
    console.log(
      `  frames that repaint one 10 x 10 px box, the painting floor: interval median ${ms(floor.median)}, p95 ${ms(floor.p95)} (load ${floorLoad})`,
    );
    row(`${s2} servers + ${v2} services`, big, bigLoad);
    console.log('    (the layout visits every pair of nodes in each frame)');
  } finally {
    try {
      await app.close();
    } catch (_) {
      /* leftovers of a temporary home */
    }
  }
}

module.exports = { benchCatalogue };
