// The network graph's model and layout step, under node.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  buildGraph,
  layoutStep,
  groupColours,
  cutLabel,
  fitLabel,
  buildSearchIndex,
  searchNodes,
  edgeLine,
  PALETTE,
  ALPHA_MIN,
} from '../../src/catalogue/graph-model.js';

const srv = (id, group_name = null) => ({ id, name: `srv${id}`, host: `h${id}`, group_name });
const svc = (id, server_id, over = {}) => ({
  id,
  server_id,
  name: `svc${id}`,
  service_type: 'web',
  url: null,
  host: null,
  port: null,
  related_server_ids: [],
  ...over,
});

test('nodes: one server starts straight above the centre, services near their server', () => {
  const g = buildGraph([srv(1)], [svc(5, 1), svc(6, 99)], 1000, 800, () => 1);
  const [s, near, orphan] = g.nodes;
  assert.equal(s.x, 500);
  assert.equal(s.y, 400 - 0.3 * 800);
  assert.deepEqual([near.x, near.y], [s.x + 30, s.y + 30]);
  assert.deepEqual([orphan.x, orphan.y], [530, 430]);
  assert.deepEqual(
    g.edges.map((e) => `${e.kind}:${e.from.id}>${e.to.id}`),
    ['owns:s1>svc5'],
  );
});

test('edges: related links only to servers that exist', () => {
  const g = buildGraph([srv(1), srv(2)], [svc(5, 1, { related_server_ids: [2, 77] })], 800, 600);
  assert.deepEqual(
    g.edges.map((e) => `${e.kind}:${e.from.id}>${e.to.id}`),
    ['owns:s1>svc5', 'related:svc5>s2'],
  );
});

test('group colours: in order of first appearance, the ninth group wraps to the first colour', () => {
  const servers = [...Array(9).keys()].map((i) => srv(i, `G${i}`));
  servers.push(srv(20));
  const colours = groupColours(servers);
  assert.equal(colours.get('G0'), PALETTE[0]);
  assert.equal(colours.get('G7'), PALETTE[7]);
  assert.equal(colours.get('G8'), PALETTE[0]);
  assert.equal(colours.get('미분류'), PALETTE[1]);
});

test('labels: 12 characters stay whole, 13 are cut to 11 and an ellipsis', () => {
  assert.equal(cutLabel('abcdefghijkl'), 'abcdefghijkl');
  assert.equal(cutLabel('abcdefghijklm'), 'abcdefghijk…');
  assert.equal(cutLabel('가나다라마바사아자차카타파'), '가나다라마바사아자차카…');
});

test('box texts: whole when they fit, else the longest start that fits with "…"', () => {
  // Latin letters 1 wide, Hangul 2, the ellipsis 1.
  const measure = (t) => Array.from(t).reduce((w, c) => w + (/[가-힣]/.test(c) ? 2 : 1), 0);
  assert.equal(fitLabel('abcdef', 6, measure), 'abcdef');
  assert.equal(fitLabel('abcdefg', 6, measure), 'abcde…');
  assert.equal(fitLabel('가나다라', 8, measure), '가나다라');
  assert.equal(fitLabel('가나다라마', 8, measure), '가나다…');
  assert.equal(fitLabel('a가나다라마', 8, measure), 'a가나다…');
  assert.equal(fitLabel('a가나다라마', 7, measure), 'a가나…');
  assert.equal(fitLabel('', 8, measure), '');
  assert.equal(fitLabel(null, 8, measure), '');
  assert.equal(fitLabel('가', 1, measure), '…');
  assert.equal(fitLabel('s'.repeat(10000), 16, measure), `${'s'.repeat(15)}…`);
});

test('layout: comes to rest after 174 steps inside the 60 px margin; a fixed node does not move', () => {
  // A small drawing: repulsion would push the nodes past the margin.
  const g = buildGraph([srv(1), srv(2), srv(3)], [svc(5, 1), svc(6, 1), svc(7, 2)], 260, 200);
  g.nodes[1].fixed = true;
  const pinned = [g.nodes[1].x, g.nodes[1].y];
  let alpha = 1;
  let steps = 0;
  while (alpha > ALPHA_MIN) {
    alpha = layoutStep(g, alpha);
    steps++;
  }
  assert.equal(steps, 174);
  for (const n of g.nodes) {
    assert.ok(n.x >= 60 && n.x <= 200 && n.y >= 60 && n.y <= 140, `${n.id} at ${n.x},${n.y}`);
  }
  assert.deepEqual([g.nodes[1].x, g.nodes[1].y], pinned);
});

test('layout: coinciding nodes are pushed apart, not turned into NaN', () => {
  const g = buildGraph([srv(1)], [svc(5, 1), svc(6, 1)], 600, 400, () => 0.5);
  layoutStep(g, 1);
  for (const n of g.nodes) assert.ok(Number.isFinite(n.x) && Number.isFinite(n.y));
});

test('a line to a service stops 28 px before its centre', () => {
  const line = edgeLine({ from: { x: 0, y: 0, kind: 'server' }, to: { x: 100, y: 0, kind: 'service' } });
  assert.deepEqual(line, { x1: 0, y1: 0, x2: 72, y2: 0 });
  const toServer = edgeLine({ from: { x: 0, y: 0 }, to: { x: 50, y: 50, kind: 'server' } });
  assert.deepEqual([toServer.x2, toServer.y2], [50, 50]);
});

test('search: kind texts, host-only sub, at most 20 results, servers first', () => {
  const servers = [...Array(5).keys()].map((i) => srv(i + 1));
  const services = [...Array(20).keys()].map((i) => svc(100 + i, 1, { service_type: i % 2 ? 'db' : 'web' }));
  services.push(svc(200, 2, { service_type: 'db', name: 'pg', host: 'dbhost' }));
  const index = buildSearchIndex(buildGraph(servers, services, 800, 600).nodes);
  assert.equal(searchNodes(index, '   '), null);
  assert.equal(searchNodes(index, 'nothing-like-this').length, 0);
  const db = searchNodes(index, 'DB');
  assert.ok(db.every((e) => e.kind === 'service' && e.type === 'DB 서비스'));
  assert.equal(db.length, 11);
  const all = searchNodes(index, 's');
  assert.equal(all.length, 20);
  assert.equal(all[0].id, 's1');
  assert.equal(index.find((e) => e.id === 'svc200').sub, 'dbhost');
});

// The layout's rules written out plainly on the records, as the step must apply them.
function plainStep({ nodes, edges, centre, w, h }, alpha) {
  const distance = (a, b) => Math.sqrt((b.x - a.x) ** 2 + (b.y - a.y) ** 2) || 0.1;
  const push = (n, fx, fy) => {
    if (!n.fixed) {
      n.vx += fx;
      n.vy += fy;
    }
  };
  for (let i = 0; i < nodes.length; i++) {
    for (let j = i + 1; j < nodes.length; j++) {
      const [a, b] = [nodes[i], nodes[j]];
      const d = distance(a, b);
      const f = 2200 / (d * d);
      push(a, -((b.x - a.x) / d) * f, -((b.y - a.y) / d) * f);
      push(b, ((b.x - a.x) / d) * f, ((b.y - a.y) / d) * f);
    }
  }
  for (const { from: a, to: b } of edges) {
    const d = distance(a, b);
    const f = (d - 95) * 0.05 * alpha;
    push(a, ((b.x - a.x) / d) * f, ((b.y - a.y) / d) * f);
    push(b, -((b.x - a.x) / d) * f, -((b.y - a.y) / d) * f);
  }
  for (const n of nodes.filter((m) => !m.fixed)) {
    n.vx = (n.vx + (centre.x - n.x) * 0.006 * alpha) * 0.82;
    n.vy = (n.vy + (centre.y - n.y) * 0.006 * alpha) * 0.82;
    n.x = Math.min(w - 60, Math.max(60, n.x + n.vx));
    n.y = Math.min(h - 60, Math.max(60, n.y + n.vy));
  }
  return alpha * 0.97;
}

test('layout: each step moves every node as the plain rules do, a fixed and coinciding nodes included', () => {
  const servers = [...Array(12).keys()].map((i) => srv(i + 1, `G${i % 3}`));
  const services = [...Array(30).keys()].map((i) => svc(100 + i, (i % 12) + 1, { related_server_ids: [((i + 5) % 12) + 1] }));
  let seed = 7;
  const random = () => {
    seed = (seed * 16807) % 2147483647;
    return seed % 4 === 0 ? 0.5 : seed / 2147483647;
  };
  const make = () => {
    seed = 7;
    const g = buildGraph(servers, services, 900, 700, random);
    g.nodes[3].fixed = true;
    return g;
  };
  const [fast, plain] = [make(), make()];
  let [a, b] = [1, 1];
  for (let step = 0; step < 40; step++) {
    a = layoutStep(fast, a);
    b = plainStep(plain, b);
    const moved = fast.nodes.map((n) => [n.x, n.y, n.vx, n.vy]);
    assert.deepEqual(
      moved,
      plain.nodes.map((n) => [n.x, n.y, n.vx, n.vy]),
      `step ${step}`,
    );
  }
});
