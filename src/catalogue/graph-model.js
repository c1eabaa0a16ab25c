// The network graph's model: nodes and edges from the servers and services, group colours, the
// force layout's step, the search index and its query. Pure: loads without a window; graph.js
// draws the model and runs the steps once per animation frame.

export const PALETTE = ['#7eaee8', '#87c98a', '#d4a84b', '#c792ea', '#56b6c2', '#e06c75', '#f0a05a', '#89ddff'];
export const UNGROUPED = '미분류';
export const WEB_COLOUR = '#7eaee8';
export const OTHER_COLOUR = '#d4a84b';
export const BOX = { w: 108, h: 38 };
export const RADIUS = 26;
export const ALPHA_MIN = 0.005;
const MARGIN = 60;

// Group name -> palette colour, in the order the servers first name each group.
export function groupColours(servers) {
  const colours = new Map();
  for (const s of servers) {
    const g = s.group_name || UNGROUPED;
    if (!colours.has(g)) colours.set(g, PALETTE[colours.size % PALETTE.length]);
  }
  return colours;
}

export function serviceSub(svc) {
  if (svc.url) return svc.url;
  if (svc.host) return svc.port !== null && svc.port !== undefined ? `${svc.host}:${svc.port}` : svc.host;
  return '';
}

// A label cut to `keep` characters and "…" when it is longer than `keep + 1`: a service's label
// on its circle keeps 11 of more than 12.
export function cutLabel(text, keep = 11) {
  const chars = Array.from(String(text ?? ''));
  return chars.length > keep + 1 ? `${chars.slice(0, keep).join('')}…` : chars.join('');
}

// The widest text a server box holds: the box less 4 px on each side.
export const BOX_TEXT_WIDTH = BOX.w - 8;

// A text that is at most `max` wide by `measure` (text -> width): the whole text when it fits,
// else its longest start that fits with "…" after it. A server's group, name and host are cut
// so on their badge and box: a count of characters does not tell a Hangul name's width.
export function fitLabel(text, max, measure) {
  const whole = String(text ?? '');
  if (measure(whole) <= max) return whole;
  const chars = Array.from(whole);
  let lo = 0;
  let hi = chars.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (measure(`${chars.slice(0, mid).join('')}…`) <= max) lo = mid;
    else hi = mid - 1;
  }
  return `${chars.slice(0, lo).join('')}…`;
}

// Nodes and edges for a drawing of size w x h. `random` gives numbers in [0, 1).
export function buildGraph(servers, services, w, h, random = Math.random) {
  const colours = groupColours(servers);
  const cx = w / 2;
  const cy = h / 2;
  const ring = 0.3 * Math.min(w, h);
  const nodes = [];
  const byId = new Map();
  const add = (node) => {
    nodes.push(node);
    byId.set(node.id, node);
  };
  servers.forEach((s, i) => {
    const angle = (2 * Math.PI * i) / servers.length - Math.PI / 2;
    const group = s.group_name || UNGROUPED;
    add({
      id: `s${s.id}`,
      kind: 'server',
      label: s.name,
      sub: s.host ?? '',
      group,
      colour: colours.get(group),
      x: cx + ring * Math.cos(angle),
      y: cy + ring * Math.sin(angle),
      vx: 0,
      vy: 0,
      fixed: false,
      server: s,
    });
  });
  const edges = [];
  for (const svc of services) {
    const owner = byId.get(`s${svc.server_id}`);
    const node = {
      id: `svc${svc.id}`,
      kind: 'service',
      label: svc.name,
      sub: serviceSub(svc),
      type: svc.service_type,
      colour: svc.service_type === 'web' ? WEB_COLOUR : OTHER_COLOUR,
      x: (owner ? owner.x : cx) + (random() * 2 - 1) * 30,
      y: (owner ? owner.y : cy) + (random() * 2 - 1) * 30,
      vx: 0,
      vy: 0,
      fixed: false,
      service: svc,
    };
    add(node);
    if (owner) edges.push({ kind: 'owns', from: owner, to: node });
    for (const rid of svc.related_server_ids ?? []) {
      const target = byId.get(`s${rid}`);
      if (target) edges.push({ kind: 'related', from: node, to: target });
    }
  }
  return { nodes, edges, byId, centre: { x: cx, y: cy }, w, h };
}

const clamp = (v, lo, hi) => Math.max(lo, Math.min(hi, v));

// Repulsion between every pair of nodes (2200 / d², not scaled by alpha), added to their
// velocities. The pair loop is a step's whole cost at a few thousand nodes: it runs on flat
// arrays, free of property look-ups, in the same order of operations as on the records.
function repel(nodes) {
  const count = nodes.length;
  const x = new Float64Array(count);
  const y = new Float64Array(count);
  const vx = new Float64Array(count);
  const vy = new Float64Array(count);
  const fixed = new Uint8Array(count);
  for (let i = 0; i < count; i++) {
    const n = nodes[i];
    x[i] = n.x;
    y[i] = n.y;
    vx[i] = n.vx;
    vy[i] = n.vy;
    fixed[i] = n.fixed ? 1 : 0;
  }
  for (let i = 0; i < count; i++) {
    const ax = x[i];
    const ay = y[i];
    const aFixed = fixed[i];
    let avx = vx[i];
    let avy = vy[i];
    for (let j = i + 1; j < count; j++) {
      const dx = x[j] - ax;
      const dy = y[j] - ay;
      const d = Math.sqrt(dx * dx + dy * dy) || 0.1;
      const f = 2200 / (d * d);
      const fx = (dx / d) * f;
      const fy = (dy / d) * f;
      if (!aFixed) {
        avx -= fx;
        avy -= fy;
      }
      if (!fixed[j]) {
        vx[j] += fx;
        vy[j] += fy;
      }
    }
    vx[i] = avx;
    vy[i] = avy;
  }
  for (let i = 0; i < count; i++) {
    nodes[i].vx = vx[i];
    nodes[i].vy = vy[i];
  }
}

// One step of the layout at `alpha`; returns the next alpha. Repulsion between every pair is not
// scaled by alpha; springs and the pull to the centre are.
export function layoutStep(graph, alpha) {
  const { nodes, edges, centre, w, h } = graph;
  repel(nodes);
  for (const { from: a, to: b } of edges) {
    const dx = b.x - a.x;
    const dy = b.y - a.y;
    const d = Math.sqrt(dx * dx + dy * dy) || 0.1;
    const f = (d - 95) * 0.05 * alpha;
    const fx = (dx / d) * f;
    const fy = (dy / d) * f;
    if (!a.fixed) {
      a.vx += fx;
      a.vy += fy;
    }
    if (!b.fixed) {
      b.vx -= fx;
      b.vy -= fy;
    }
  }
  for (const n of nodes) {
    if (n.fixed) continue;
    n.vx = (n.vx + (centre.x - n.x) * 0.006 * alpha) * 0.82;
    n.vy = (n.vy + (centre.y - n.y) * 0.006 * alpha) * 0.82;
    n.x = clamp(n.x + n.vx, MARGIN, w - MARGIN);
    n.y = clamp(n.y + n.vy, MARGIN, h - MARGIN);
  }
  return alpha * 0.97;
}

// The end points of an edge's line: centre to centre, stopping 28 px short of a service circle.
export function edgeLine({ from, to }) {
  let x2 = to.x;
  let y2 = to.y;
  if (to.kind === 'service') {
    const dx = to.x - from.x;
    const dy = to.y - from.y;
    const d = Math.sqrt(dx * dx + dy * dy);
    if (d > 0) {
      x2 = to.x - (dx / d) * (RADIUS + 2);
      y2 = to.y - (dy / d) * (RADIUS + 2);
    }
  }
  return { x1: from.x, y1: from.y, x2, y2 };
}

const kindText = (n) => (n.kind === 'server' ? '서버' : n.type === 'web' ? '웹 서비스' : 'DB 서비스');

// One entry per node, servers first (the node order).
export function buildSearchIndex(nodes) {
  return nodes.map((n) => {
    const type = kindText(n);
    const parts = [type, n.label, n.sub, n.group, n.type].filter((p) => p !== undefined && p !== null && p !== '');
    return {
      id: n.id,
      kind: n.kind,
      label: n.label,
      sub: n.sub,
      group: n.group,
      type,
      searchText: parts.join(' ').toLowerCase(),
    };
  });
}

// The first 20 entries containing the query (trimmed, any case); null for an empty query.
export function searchNodes(index, query) {
  const q = String(query ?? '')
    .trim()
    .toLowerCase();
  if (q === '') return null;
  const out = [];
  for (const e of index) {
    if (e.searchText.includes(q)) out.push(e);
    if (out.length === 20) break;
  }
  return out;
}
