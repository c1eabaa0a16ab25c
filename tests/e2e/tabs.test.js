// The tab registry with a second kind beside terminal tabs, in the real window: a small probe
// kind registers itself the way a new kind does, and activation, moves, closing a pane, closing
// a tab, the tab menu and the tree's status dots must treat both kinds without naming either.
// Real drags of tab headers: a drag takes the focus from the text field that had it, quick
// drags onto another bar each drop, and a drop that cannot make a new pane goes into the pane
// under the pointer; a size set by a real divider drag counts as room taken. Every test starts
// from pane 1 alone with no tab open, whatever ran before it.
'use strict';

const { assert, sleep } = require('./harness');
const { handDrag, xdotool } = require('./desktop-drag');

// Waits for a tab drag's ghost to go: the drag has ended.
const ghostGone = (app) =>
  app.waitFor(() => app.run("return document.querySelectorAll('.tab-drag-ghost').length;"), {
    until: (ghosts) => ghosts === 0,
    what: 'the drag to end (its ghost to go)',
  });

// Runs an async body in the page with the page's own modules and a probe kind at hand.
async function inPage(app, body, ...args) {
  const r = await app.runAsync(
    `
    const done = arguments[arguments.length - 1];
    const args = Array.prototype.slice.call(arguments, 0, -1);
    (async () => {
      const { state } = await import('/base/state.js');
      const { terminalTabs, terminalState } = await import('/terminal/tab-state.js');
      const { workspaceState } = await import('/workspace/pane-state.js');
      const tabs = await import('/workspace/tabs.js');
      const panes = await import('/workspace/panes.js');
      const { wireTabButton } = await import('/workspace/tab-drag.js');
      const { openTab } = await import('/terminal/tabs.js');
      ${body}
    })().then((value) => done({ ok: true, value }), (e) => done({ ok: false, error: String((e && e.stack) || e) }));`,
    ...args,
  );
  if (!r.ok) throw new Error(`in the page: ${r.error}`);
  return r.value;
}

// A probe tab is a header and an empty content; its kind records every move it is told of.
const PROBE_KIND = `
  if (!window.__probes) {
    const probes = new Map();
    const paneOf = (r) => r.paneId || 1;
    const mark = (r, on) => { r.tabEl.classList.toggle('active', on); r.containerEl.classList.toggle('active', on); };
    tabs.registerTabKind('probe', {
      owns: (key) => probes.get(key),
      tabs: () => probes.entries(),
      activate: (key) => {
        const shown = probes.get(key);
        for (const r of probes.values()) if (paneOf(r) === paneOf(shown)) mark(r, r === shown);
      },
      deactivate: (paneId) => { for (const r of probes.values()) if (paneOf(r) === paneId) mark(r, false); },
      close: (key) => {
        const r = probes.get(key);
        r.tabEl.remove(); r.containerEl.remove(); probes.delete(key);
        if (state.activeTabId === key) { state.activeTabId = null; tabs.showPlaceholder(paneOf(r)); }
      },
      move: (key, paneId, activated) => probes.get(key).moves.push([paneId, activated]),
    });
    window.__probes = probes;
    window.__openProbe = (key, paneId) => {
      const pane = workspaceState.panes.get(paneId);
      const tabEl = document.createElement('div');
      tabEl.className = 'tab probe-tab';
      tabEl.dataset.key = key;
      tabEl.innerHTML = tabs.buildTabMarkup({ prefixIcon: '?', prefixText: 'probe', title: key });
      wireTabButton(tabEl, key);
      pane.tabBarEl.appendChild(tabEl);
      const containerEl = document.createElement('div');
      pane.containerEl.appendChild(containerEl);
      probes.set(key, { tabEl, containerEl, paneId, moves: [] });
      tabs.activateTab(key);
      tabs.hidePlaceholder(paneId);
    };
  }
  const local = state.servers.find((s) => s.host === '127.0.0.1' || s.host === 'localhost');
  const active = (key) => tabs.tabRecord(key).tabEl.classList.contains('active');
  const row = () => document.querySelector('.tree-item[data-server-id="' + local.id + '"]').classList;
  const barKeys = (paneId) => [...workspaceState.panes.get(paneId).tabBarEl.querySelectorAll('.tab')]
    .map((t) => t.dataset.key || 'terminal');
`;

// The first test's steps, from pane 1 alone: a terminal and two probes moved through new panes,
// the probes' panes closed or left; they end with pane 1 holding p:1, the pane \`out.three\`
// holding p:2 and the active terminal. Answers what each step showed.
const SHARED_PANES = `
        const out = {};
        await openTab(local);
        const term = terminalState.sessionCounter;
        window.__openProbe('p:1', 1);
        out.probeOverTerminal = [state.activeTabId, active('p:1'), active(term),
          terminalTabs.get(term).containerEl.classList.contains('active'), row().contains('active'), row().contains('connected')];

        const two = panes.createPane();
        panes.moveTabToPane(term, two);
        out.afterMove = [state.activeTabId === term, active(term), active('p:1'), row().contains('active')];
        window.__openProbe('p:2', two);
        out.secondProbe = [active('p:2'), active(term), active('p:1')];

        panes.destroyPane(two);
        out.closedPane = [[...workspaceState.panes.keys()], barKeys(1), state.activeTabId, active('p:2'), active('p:1'),
          active(term), terminalTabs.get(term).term.options.cursorBlink, [...window.__probes.get('p:2').moves]];

        // A pane a tab leaves shows its last tab of the first kind that has one there.
        const three = panes.createPane();
        out.three = three;
        panes.moveTabToPane('p:2', three);
        out.settled = [state.activeTabId, active('p:2'), tabs.tabPaneOf('p:2'),
          terminalTabs.get(term).containerEl.classList.contains('active'), active('p:1')];
        panes.moveTabToPane(term, three);
        out.settledToProbe = [state.activeTabId === term, tabs.tabPaneOf(term), active('p:1'), active('p:2')];
        return out;
`;

// Waits until the page has started (its panes and their resize observer are in place), then
// leaves pane 1 alone, at its own size, with no tab open and no menu shown: what an earlier
// test left (or did not tidy when it failed) is gone.
async function fromScratch(app) {
  await app.waitFor(() => app.run('return !!window._paneResizeObserver;'), { what: 'the start-up' });
  const left = await inPage(
    app,
    `${PROBE_KIND}
    panes.hideTabCtxMenu();
    for (const { key } of tabs.openTabs()) tabs.closeTab(key);
    for (const id of [...workspaceState.panes.keys()]) if (id !== 1) panes.destroyPane(id);
    for (const e of [document.getElementById('pane-col-1'), workspaceState.panes.get(1).dockEl]) {
      e.style.flex = '';
      e.style.width = '';
      e.style.height = '';
    }
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return { panes: [...workspaceState.panes.keys()], columns: workspaceState.columns.size, tabs: tabs.openTabs().length };`,
  );
  assert.deepEqual(left, { panes: [1], columns: 1, tabs: 0 }, 'pane 1 alone with no tab at the start');
}

// Clicks at a point of the page with the real pointer.
const click = ([x, y]) => {
  xdotool('mousemove', Math.round(x), Math.round(y));
  xdotool('click', 1);
};

// Clicks ⊞ with the real pointer and waits until the page has handled the click (a click that
// makes no pane shows nothing to wait for); answers the columns then open.
async function clickSplit(app) {
  const before = await inPage(
    app,
    `if (window.__splitClicks === undefined) {
      window.__splitClicks = 0;
      document.addEventListener('click', (e) => { if (e.target.closest('#btn-split-pane')) window.__splitClicks++; });
    }
    const b = document.getElementById('btn-split-pane').getBoundingClientRect();
    return { clicks: window.__splitClicks, at: [b.left + b.width / 2, b.top + b.height / 2] };`,
  );
  click(before.at);
  const after = await app.waitFor(() => inPage(app, 'return { clicks: window.__splitClicks, columns: workspaceState.columns.size };'), {
    until: (seen) => seen.clicks > before.clicks,
    what: 'the click on ⊞ to reach the page',
  });
  return after.columns;
}

// Where the work area and every pane's dock and close button lie ([left, right, top, bottom]),
// and how many of them lie past the work area's edges.
const LAYOUT = `
  const box = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.right, r.top, r.bottom]; };
  const area = box(document.getElementById('pane-area'));
  const parts = [...workspaceState.panes.values()].flatMap((p) => [p.dockEl, ...p.dockEl.querySelectorAll('.pane-close-btn')]).map(box);
  const layout = { area, panes: workspaceState.panes.size, columns: workspaceState.columns.size,
    outside: parts.filter((b) => b[0] < area[0] - 0.5 || b[1] > area[1] + 0.5 || b[3] > area[3] + 0.5).length };
`;

module.exports = {
  tests: {
    'a second kind shares the panes: activation, moves and closing a pane go through the registry': async (app) => {
      await fromScratch(app);
      const r = await inPage(
        app,
        `${PROBE_KIND}
        ${SHARED_PANES}`,
      );
      assert.deepEqual(
        r.probeOverTerminal,
        ['p:1', true, false, false, false, true],
        'the probe is shown over the terminal; the dot is connected but not active',
      );
      assert.deepEqual(r.afterMove, [true, true, true, true], 'the moved terminal is active in its pane, the probe still shown in pane 1');
      assert.deepEqual(r.secondProbe, [true, false, true], 'activation unmarks the other kind in its own pane only');
      assert.deepEqual(
        r.closedPane.slice(0, 3),
        [[1], ['p:1', 'terminal', 'p:2'], 'p:2'],
        'terminal tabs first, then the probes, at the end of pane 1; the active probe stays active',
      );
      assert.deepEqual(r.closedPane.slice(3), [true, false, false, false, [[1, false]]]);
      assert.deepEqual(r.settled, ['p:2', true, r.three, true, false], 'pane 1 shows its terminal, not the older probe');
      assert.deepEqual(r.settledToProbe, [true, r.three, true, false], 'then the probe, as no terminal is left');
    },

    'closing tabs falls back across kinds, and only kinds with the pane menu get it': async (app) => {
      await fromScratch(app);
      // The first test's steps come first: pane 1 holds p:1, pane \`three\` p:2 and the active terminal.
      const { three } = await inPage(app, `${PROBE_KIND} ${SHARED_PANES}`);
      const r = await inPage(
        app,
        `${PROBE_KIND}
        const out = {};
        const three = args[0];
        const term = state.activeTabId;
        tabs.closeTab(term);
        out.afterTerminal = [state.activeTabId, tabs.tabPaneOf('p:2'),
          workspaceState.panes.get(three).placeholderEl.style.display, row().contains('connected')];

        await openTab(local);
        const again = terminalState.sessionCounter;
        const rightPress = (el) => el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 2, clientX: 50, clientY: 20 }));
        const menuShown = () => !document.getElementById('tab-ctx-menu').classList.contains('hidden');
        rightPress(tabs.tabRecord('p:1').tabEl.querySelector('.tab-title'));
        out.probeMenu = menuShown();
        rightPress(terminalTabs.get(again).tabEl.querySelector('.tab-title'));
        out.terminalMenu = [menuShown(), workspaceState.tabCtxTarget === again,
          [...document.querySelectorAll('#tab-ctx-menu .ctx-dynamic')].map((n) => n.textContent)];
        document.body.click();
        tabs.closeTab(again);
        tabs.closeTab('p:1');
        tabs.closeTab('p:2');
        out.end = [state.activeTabId, document.querySelectorAll('.tab').length,
          !document.getElementById('dashboard').classList.contains('hidden'), [...workspaceState.panes.keys()]];
        return out;`,
        three,
      );
      assert.deepEqual(
        r.afterTerminal,
        ['p:1', three, '', false],
        'with no terminal in pane 1 the first tab of another kind is shown; the pane it left shows its placeholder',
      );
      assert.equal(r.probeMenu, false, 'a kind without the pane menu gets none');
      assert.deepEqual(r.terminalMenu, [true, true, [`↔ 패널 ${three}로 이동`, '+ 오른쪽 새 패널로 이동', '+ 아래 새 패널로 이동']]);
      assert.deepEqual(r.end.slice(1), [0, true, [1, three]]);
    },

    "a full tab bar scrolls under the real pointer and never covers the pane's own buttons": async (app) => {
      await fromScratch(app);
      // Where each pane button is drawn while its bar is empty, and whether the bar's active tab
      // lies wholly inside the bar's visible part.
      const buttonAt = (css) =>
        inPage(
          app,
          `const r = document.querySelector(args[0]).getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`,
          css,
        );
      const bar = (paneId) =>
        inPage(
          app,
          `${PROBE_KIND}
        const b = workspaceState.panes.get(args[0]).tabBarEl;
        const shown = b.getBoundingClientRect();
        const t = b.querySelector('.tab.active').getBoundingClientRect();
        return { scroll: b.scrollLeft, full: b.scrollWidth > 2 * b.clientWidth,
          activeShown: t.left >= shown.left && t.right <= shown.right, tabs: window.__probes.size };`,
          paneId,
        );
      const fill = (paneId, from) =>
        inPage(
          app,
          `${PROBE_KIND}
        for (let i = 0; i < 12; i++) window.__openProbe('f:' + (args[1] + i), args[0]);`,
          paneId,
          from,
        );
      const split = await buttonAt('#btn-split-pane');
      const two = await inPage(app, 'return panes.createPane();');
      const close = await buttonAt(`#dock-pane-${two} .pane-close-btn`);
      await fill(two, 0);
      const filled = await bar(two);
      assert.deepEqual([filled.full, filled.activeShown, filled.tabs], [true, true, 12], 'the newest tab is scrolled into view');
      assert.ok(filled.scroll > 0);
      click(close);
      await app.waitFor(() => inPage(app, 'return [...workspaceState.panes.keys()];'), {
        until: (ids) => !ids.includes(two),
        what: `the click on ✕ to close pane ${two} (the panes open)`,
      });
      assert.equal((await bar(1)).tabs, 12, 'no tab was closed: all of them moved to pane 1');

      // A plain wheel scrolls pane 1's bar back; activating its first tab brings that one into view.
      await fill(1, 12);
      const end = await bar(1);
      assert.equal(end.activeShown, true);
      xdotool('mousemove', 700, 18);
      await app.waitFor(
        async () => {
          xdotool('click', 4);
          return bar(1);
        },
        { until: (b) => b.scroll < end.scroll, interval: 300, what: `the wheel to scroll the bar back from ${end.scroll}` },
      );
      await inPage(app, `${PROBE_KIND} tabs.activateTab('f:0');`);
      assert.equal((await bar(1)).activeShown, true);
      await inPage(app, `${PROBE_KIND} tabs.activateTab('f:23');`);
      assert.equal((await bar(1)).scroll, end.scroll);
      const shownPanes = await inPage(app, 'return workspaceState.panes.size;');
      click(split);
      const third = await app
        .waitFor(() => inPage(app, 'return [...workspaceState.panes.keys()];'), {
          until: (ids) => ids.length > shownPanes,
          what: 'the click on ⊞ to add a pane (the panes open)',
        })
        .then((ids) => Math.max(...ids));
      await inPage(
        app,
        `${PROBE_KIND}
        for (const key of [...window.__probes.keys()]) tabs.closeTab(key);
        for (const id of [...workspaceState.panes.keys()]) if (id !== 1) panes.destroyPane(id);`,
      );
      assert.ok(third > two);
    },

    'a tab drag takes the focus from a text field, and the field gets no key after it': async (app) => {
      await fromScratch(app);
      const at = await inPage(
        app,
        `${PROBE_KIND}
        const two = panes.createPane();
        window.__openProbe('d:1', two);
        (await import('/catalogue/list-tabs.js')).openServerListTab();
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        window.__keys = [];
        document.addEventListener('keydown', (e) => window.__keys.push([e.key, document.activeElement?.id || '']), true);
        const centre = (e) => { const r = e.getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; };
        return { field: centre(document.getElementById('slp-search')), head: centre(window.__probes.get('d:1').tabEl) };`,
      );
      xdotool('mousemove', ...at.field);
      xdotool('click', 1);
      await app.waitFor(() => app.run('return document.activeElement?.id || document.activeElement?.tagName;'), {
        until: (focused) => focused === 'slp-search',
        what: 'the search field focused by a click (the element with the focus)',
      });
      // A tab of the other pane dragged down into the top of its pane, where a release moves
      // nothing, and let go there.
      const [x, y] = at.head;
      xdotool('mousemove', x, y);
      xdotool('mousedown', 1);
      for (let i = 1; i <= 10; i++) {
        xdotool('mousemove', x + 2 * i, y + 8 * i);
        await sleep(40);
      }
      await app.waitFor(() => app.run("return document.querySelectorAll('.tab-drag-ghost').length;"), {
        until: (ghosts) => ghosts > 0,
        what: 'the drag to begin (its ghost to show)',
      });
      xdotool('mouseup', 1);
      await ghostGone(app);
      xdotool('type', 'q');
      const keys = await app.waitFor(() => app.run('return window.__keys;'), {
        until: (seen) => seen.some(([key]) => key === 'q'),
        what: 'the key typed after the drag (the keys seen)',
      });
      const field = await app.run("const f = document.getElementById('slp-search'); return [document.activeElement === f, f.value];");
      assert.deepEqual(field, [false, ''], `focused and value of the search field after the drag; keys seen ${JSON.stringify(keys)}`);
      await inPage(
        app,
        `${PROBE_KIND}
        tabs.closeTab('d:1');
        (await import('/catalogue/list-tabs.js')).closeServerListTab();
        for (const id of [...workspaceState.panes.keys()]) if (id !== 1) panes.destroyPane(id);`,
      );
    },

    'quick real drags from a full bar onto the empty end of a lower bar: each drops, and its ghost goes': async (app) => {
      await fromScratch(app);
      const rect = (r) => [Math.round(r.left), Math.round(r.right), Math.round((r.top + r.bottom) / 2)];
      const setUp = await inPage(
        app,
        `${PROBE_KIND}
        while (tabs.openTabs(1).length < 14) await openTab(local);
        const two = panes.createPaneBelow(1);
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const lower = workspaceState.panes.get(two).tabBarEl.getBoundingClientRect();
        return { two, end: [Math.round(lower.right - 60), Math.round((lower.top + lower.bottom) / 2)] };`,
      );
      // A bar's visible part [left, right, middle y] and its headers in bar order, with their keys.
      const barOf = (paneId) =>
        inPage(
          app,
          `const b = workspaceState.panes.get(args[0]).tabBarEl;
          const r = (e) => { const x = e.getBoundingClientRect(); return [x.left, x.right, x.top, x.bottom]; };
          const keyOf = (t) => tabs.openTabs().find((o) => o.record.tabEl === t).key;
          return { bar: r(b), heads: [...b.querySelectorAll('.tab')].map((t) => [keyOf(t), ...r(t)]) };`,
          paneId,
        ).then(({ bar, heads }) => ({
          bar: rect({ left: bar[0], right: bar[1], top: bar[2], bottom: bar[3] }),
          heads: heads.map(([key, left, right, top, bottom]) => ({ key, at: rect({ left, right, top, bottom }) })),
        }));
      const shownHeads = ({ bar: [left, right], heads }) => heads.filter(({ at }) => at[1] > left + 4 && at[0] < right - 4);

      // A press between two headers, missing both, dragged down over the pane selects text there
      // (a terminal's hidden drop hint); the drags below start within that selection.
      const first = shownHeads(await barOf(1));
      await handDrag([first[1].at[1] + 4, first[1].at[2]], [first[1].at[1] - 100, 300]);
      await sleep(700);

      const dragged = [];
      for (let k = 0; k < 4; k++) {
        if (k === 1) {
          // A header scrolled half out of the bar's left end.
          await inPage(
            app,
            `const b = workspaceState.panes.get(1).tabBarEl;
            const r = b.querySelectorAll('.tab')[4].getBoundingClientRect();
            b.scrollLeft += r.left + r.width / 2 - b.getBoundingClientRect().left;`,
          );
        }
        const one = await barOf(1);
        const shown = shownHeads(one);
        const head = k === 1 ? shown[0] : shown[k === 3 ? shown.length - 2 : 1];
        const x = k === 1 ? one.bar[0] + 10 : head.at[0] + 20;
        if (k === 1) assert.ok(head.at[0] < one.bar[0] - 20, 'the header pressed is partly scrolled out');
        dragged.push(head.key);
        await handDrag([x, head.at[2]], setUp.end);
        await ghostGone(app);
        await sleep(700);
      }
      const after = (await barOf(setUp.two)).heads.map((h) => h.key);
      assert.deepEqual(after, dragged, 'every drag dropped its tab at the end of the lower bar, in order');
      await inPage(
        app,
        `for (const { key } of tabs.openTabs()) tabs.closeTab(key);
        for (const id of [...workspaceState.panes.keys()]) if (id !== 1) panes.destroyPane(id);`,
      );
    },

    'a drop at the right edge with four columns open goes into the pane under the pointer, and no pane leaves the window': async (app) => {
      await fromScratch(app);
      const [a, b] = await inPage(
        app,
        `${PROBE_KIND}
        await openTab(local);
        await openTab(local);
        return [...terminalTabs.keys()];`,
      );
      const place = () =>
        inPage(
          app,
          `const area = document.getElementById('pane-area').getBoundingClientRect();
          const docks = [...workspaceState.panes.values()].map((p) => p.dockEl.getBoundingClientRect());
          return { area: [area.left, area.right, area.top, area.bottom],
            outside: docks.filter((d) => d.left < 0 || d.right > window.innerWidth || d.bottom > window.innerHeight).length,
            panes: workspaceState.panes.size, columns: workspaceState.columns.size,
            paneOf: Object.fromEntries([...terminalTabs].map(([id, t]) => [id, t.paneId || 1])) };`,
        );
      const header = (id) =>
        inPage(app, 'const r = terminalTabs.get(args[0]).tabEl.getBoundingClientRect(); return [r.left + 20, (r.top + r.bottom) / 2];', id);
      const drag = async (from, to) => {
        await handDrag(from, to);
        await ghostGone(app);
        await sleep(300);
      };

      // Two more columns by the split button, a fourth by a drop at the right edge: all fit.
      assert.equal(await clickSplit(app), 2, 'the first click on ⊞ makes a column');
      assert.equal(await clickSplit(app), 3, 'the second click on ⊞ makes a column');
      const edge = (p) => [p.area[1] - 10, (p.area[2] + p.area[3]) / 2];
      await drag(await header(b), edge(await place()));
      const four = await place();
      assert.deepEqual([four.columns, four.outside], [4, 0], 'a fourth column fits');
      assert.ok(four.area[1] - four.area[0] < 5 * 200 + 4 * 4, 'a fifth column of 200 px cannot fit here');

      // The other tab dropped at the right edge joins the pane under the pointer.
      await drag(await header(a), edge(four));
      const after = await place();
      assert.deepEqual([after.columns, after.panes, after.outside], [4, 4, 0], 'no fifth column, no pane outside the window');
      assert.equal(after.paneOf[b], after.paneOf[a], 'the tab went into the pane under the pointer');
      // The split button and the tab menu make no column that cannot fit either.
      assert.equal(await clickSplit(app), 4);
      assert.equal((await place()).outside, 0);
      const menu = await inPage(
        app,
        `panes.showTabCtxMenu(10, 10, args[0]);
        const items = [...document.querySelectorAll('#tab-ctx-menu .ctx-dynamic')].map((e) => e.textContent);
        panes.hideTabCtxMenu();
        return items;`,
        a,
      );
      assert.ok(!menu.includes('+ 오른쪽 새 패널로 이동'), menu.join(', '));
      await inPage(
        app,
        `for (const { key } of tabs.openTabs()) tabs.closeTab(key);
        for (const id of [...workspaceState.panes.keys()]) if (id !== 1) panes.destroyPane(id);`,
      );
    },

    'a column or pane sized by a real divider drag counts as room taken: no new pane is made past the edge': async (app) => {
      await fromScratch(app);
      const layout = (body = 'return layout;', ...args) => inPage(app, `${PROBE_KIND} ${LAYOUT} ${body}`, ...args);
      const centre = (css) =>
        inPage(
          app,
          'const r = document.querySelector(args[0]).getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];',
          css,
        );

      // Columns: the divider of a second column dragged right until the second one has room for
      // itself only; ⊞ then makes no third column. Dragged back left, ⊞ makes one again.
      assert.equal(await clickSplit(app), 2);
      const { area } = await layout();
      const divider = await centre('#pane-area > .pane-divider');
      await handDrag(divider, [area[1] - 300, divider[1]]);
      const wide = await layout(`return { ...layout, width: document.getElementById('pane-col-1').getBoundingClientRect().width };`);
      assert.ok(wide.width > area[1] - area[0] - 400 - 8, `the drag widened column 1 to ${wide.width} px`);
      assert.equal(await clickSplit(app), 2, 'no third column beside a widened one');
      assert.equal((await layout()).outside, 0, 'no pane or close button past the work area');
      await handDrag(await centre('#pane-area > .pane-divider'), [area[0] + 250, divider[1]]);
      assert.equal(await clickSplit(app), 3, 'a narrowed column leaves room for a third');
      assert.equal((await layout()).outside, 0);

      // Panes: pane 1's row divider dragged down until the pane below has room for itself only;
      // a real drop at the bottom edge then goes into that pane instead of making one below it.
      await fromScratch(app);
      const below = await layout(
        `window.__openProbe('r:1', 1);
        const two = panes.createPaneBelow(1);
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const head = tabs.tabRecord('r:1').tabEl.getBoundingClientRect();
        return { ...layout, two, head: [head.left + 20, (head.top + head.bottom) / 2] };`,
      );
      const rowDivider = await centre('#pane-col-1 > .pane-row-divider');
      await handDrag(rowDivider, [rowDivider[0], below.area[3] - 150]);
      const tall = await layout(`return { ...layout, height: workspaceState.panes.get(1).dockEl.getBoundingClientRect().height };`);
      assert.ok(tall.height > below.area[3] - below.area[2] - 200 - 8, `the drag made pane 1 ${tall.height} px high`);
      await handDrag(below.head, [(below.area[0] + below.area[1]) / 2, below.area[3] - 10]);
      await ghostGone(app);
      const dropped = await layout(`return { panes: layout.panes, outside: layout.outside, pane: tabs.tabPaneOf('r:1') };`);
      assert.deepEqual(
        dropped,
        { panes: 2, outside: 0, pane: below.two },
        'no pane below a heightened one; the tab went into the pane under the pointer',
      );
    },

    "a column full of panes: a drop at the bottom edge or on a pane's lower part goes into the pane under the pointer": async (app) => {
      await fromScratch(app);
      const r = await inPage(
        app,
        `${PROBE_KIND}
        await openTab(local);
        await openTab(local);
        let made = 0;
        while (panes.createPaneBelow(1) !== null) if (++made > 50) break;
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const docks = [...workspaceState.panes.values()].map((p) => p.dockEl.getBoundingClientRect());
        const last = [...workspaceState.panes.keys()].pop();
        const area = document.getElementById('pane-area').getBoundingClientRect();
        const head = terminalTabs.get(state.activeTabId).tabEl.getBoundingClientRect();
        return { made, last, dragged: state.activeTabId, outside: docks.filter((d) => d.bottom > window.innerHeight + 0.5).length,
          from: [head.left + 20, (head.top + head.bottom) / 2], to: [(area.left + area.right) / 2, area.bottom - 10] };`,
      );
      assert.ok(r.made > 1 && r.made < 50, 'panes were made until the column was full');
      assert.equal(r.outside, 0, 'no pane below the window');
      await handDrag(r.from, r.to);
      await ghostGone(app);
      const after = await inPage(
        app,
        `const docks = [...workspaceState.panes.values()].map((p) => p.dockEl.getBoundingClientRect());
        return { panes: workspaceState.panes.size, pane: terminalTabs.get(args[0]).paneId || 1,
          outside: docks.filter((d) => d.bottom > window.innerHeight + 0.5).length };`,
        r.dragged,
      );
      assert.deepEqual(after, { panes: r.made + 1, pane: r.last, outside: 0 });

      // The terminal left in pane 1 dropped on the lower part of the column's third pane, where a
      // new pane below would not fit: it goes into that pane, and pane 1 shows the dashboard.
      const lower = await inPage(
        app,
        `const [, , third] = [...workspaceState.panes.keys()];
        const dock = workspaceState.panes.get(third).dockEl.getBoundingClientRect();
        const bar = workspaceState.panes.get(third).tabBarEl.getBoundingClientRect();
        const area = document.getElementById('pane-area').getBoundingClientRect();
        const left = [...terminalTabs.keys()].find((id) => (terminalTabs.get(id).paneId || 1) === 1);
        const head = terminalTabs.get(left).tabEl.getBoundingClientRect();
        return { third, left, lowerTop: Math.max(bar.bottom, dock.top + 0.6 * dock.height), dockBottom: dock.bottom, areaBottom: area.bottom,
          from: [head.left + 20, (head.top + head.bottom) / 2], to: [(area.left + area.right) / 2, dock.top + 0.8 * dock.height] };`,
      );
      assert.ok(lower.to[1] > lower.lowerTop && lower.to[1] < lower.dockBottom, `the point ${lower.to} lies in the pane's lower part`);
      assert.ok(lower.to[1] < lower.areaBottom - 70, 'and above the bottom edge zone');
      await handDrag(lower.from, lower.to);
      await ghostGone(app);
      const dropped = await inPage(
        app,
        `${LAYOUT}
        return { panes: layout.panes, outside: layout.outside, pane: terminalTabs.get(args[0]).paneId || 1,
          dashboard: !document.getElementById('dashboard').classList.contains('hidden') };`,
        lower.left,
      );
      assert.deepEqual(dropped, { panes: r.made + 1, outside: 0, pane: lower.third, dashboard: true });
      await inPage(
        app,
        `for (const { key } of tabs.openTabs()) tabs.closeTab(key);
        for (const id of [...workspaceState.panes.keys()]) if (id !== 1) panes.destroyPane(id);`,
      );
    },
  },
};
