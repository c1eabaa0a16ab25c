// The network tab's panel: the graph drawn in SVG (built with createElementNS and textContent,
// never markup), the layout run one step per animation frame while the tab is the active view,
// node drags, the search box with its results and the blink of a found node.
import { invoke } from '../base/bridge.js';
import { state } from '../base/state.js';
import { byId } from '../base/dom.js';
import { showContextMenu } from './tree-menus.js';
import { latestOnly } from './latest.js';
import {
  buildGraph,
  layoutStep,
  edgeLine,
  buildSearchIndex,
  searchNodes,
  cutLabel,
  fitLabel,
  BOX,
  RADIUS,
  ALPHA_MIN,
  BOX_TEXT_WIDTH,
} from './graph-model.js';
import { showWebSvcContextMenu } from './services-editor.js';
import { textEl } from './view-dom.js';

const SVG_NS = 'http://www.w3.org/2000/svg';

const PANEL_TEMPLATE = `
<div class="network-search" id="network-search">
  <input type="text" id="network-search-input" placeholder="노드 검색..." autocomplete="off">
  <div class="network-search-results hidden" id="network-search-results"></div>
</div>
<svg id="network-svg" class="network-svg" xmlns="http://www.w3.org/2000/svg"></svg>`;

const nextDraw = latestOnly();
let graph = null;
let searchIndex = [];
// Node id -> { n, el, x, y }: the node, its drawn element and the position it was last placed at.
const nodeEls = new Map();
// { edge, line, x1, y1, x2, y2 }, likewise.
const edgeEls = [];
let blinkTimer = null;
// The pending animation frame of the layout, null when none runs.
let animFrame = null;

function svgEl(tag, attrs = {}, text) {
  const node = document.createElementNS(SVG_NS, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  if (text !== undefined) node.textContent = text;
  return node;
}

export function stopNetworkLayout() {
  if (animFrame !== null) cancelAnimationFrame(animFrame);
  animFrame = null;
}

export const isLayoutRunning = () => animFrame !== null;

const round1 = (v) => Math.round(v * 10) / 10;

// Only what moved is written: WebKit lays out a moved node's texts again (about a tenth of a
// millisecond per node), and rewriting an attribute with its own value costs the same.
function placeNode(d) {
  const x = round1(d.n.x);
  const y = round1(d.n.y);
  if (x === d.x && y === d.y) return;
  d.x = x;
  d.y = y;
  d.el.setAttribute('transform', `translate(${x},${y})`);
}

function placeEdge(e) {
  const end = edgeLine(e.edge);
  for (const k of ['x1', 'y1', 'x2', 'y2']) {
    const v = round1(end[k]);
    if (v !== e[k]) {
      e[k] = v;
      e.line.setAttribute(k, v);
    }
  }
}

function placeAll() {
  for (const d of nodeEls.values()) placeNode(d);
  for (const e of edgeEls) placeEdge(e);
}

function startLayout(drawn) {
  let alpha = 1;
  const tick = () => {
    animFrame = null;
    if (state.activeTabId !== 'network' || graph !== drawn) return;
    if (alpha > ALPHA_MIN) alpha = layoutStep(drawn, alpha);
    placeAll();
    if (alpha > ALPHA_MIN) animFrame = requestAnimationFrame(tick);
  };
  animFrame = requestAnimationFrame(tick);
}

function arrowHeads() {
  const defs = svgEl('defs');
  for (const [id, fill] of [
    ['ng-arrow', '#555'],
    ['ng-arrow-related', '#c792ea'],
  ]) {
    const marker = svgEl('marker', {
      id,
      viewBox: '0 0 6 4',
      refX: 6,
      refY: 2,
      markerWidth: 6,
      markerHeight: 4,
      orient: 'auto',
    });
    marker.appendChild(svgEl('path', { d: 'M0,0 L6,2 L0,4 Z', fill }));
    defs.appendChild(marker);
  }
  return defs;
}

// Nodes and lines are cloned from one template per kind, then given their colours and texts:
// building every shape with createElementNS and its attributes was most of a drawing's time.
let templates = null;

function nodeTemplates() {
  if (templates) return templates;
  const top = -BOX.h / 2;
  const server = svgEl('g', { class: 'ng-node ng-server' });
  const badge = svgEl('rect', { x: -BOX.w / 2, y: top - 15, width: BOX.w, height: 14, rx: 4 });
  badge.appendChild(svgEl('title'));
  server.append(
    badge,
    svgEl('text', { y: top - 5, 'text-anchor': 'middle', 'font-size': 9, 'font-weight': 'bold', fill: '#111' }),
    svgEl('rect', { x: -BOX.w / 2, y: top, width: BOX.w, height: BOX.h, rx: 7, fill: '#2a2a2a', 'stroke-width': 1.5 }),
    svgEl('text', { y: 0, 'text-anchor': 'middle', 'font-size': 11, fill: '#e0e0e0' }),
    svgEl('text', { y: 13, 'text-anchor': 'middle', 'font-size': 9, fill: '#666' }),
    svgEl('title'),
  );
  const service = svgEl('g', { class: 'ng-node ng-service' });
  service.append(
    svgEl('circle', { r: RADIUS, 'stroke-width': 1.5 }),
    svgEl('text', { y: -6, 'text-anchor': 'middle', 'dominant-baseline': 'middle', 'font-size': 14 }),
    svgEl('text', { y: 10, 'text-anchor': 'middle', 'dominant-baseline': 'middle', 'font-size': 9, fill: '#a0a0a0' }),
    svgEl('title'),
  );
  const owns = svgEl('line', {
    stroke: '#3a3a3a',
    'stroke-width': 1.5,
    'marker-end': 'url(#ng-arrow)',
    class: 'ng-edge ng-owns',
  });
  const related = svgEl('line', {
    stroke: '#c792ea',
    'stroke-width': 1.2,
    'stroke-dasharray': '5 3',
    'marker-end': 'url(#ng-arrow-related)',
    class: 'ng-edge ng-related',
  });
  templates = { server, service, owns, related };
  return templates;
}

// The whole label and sub-line in the tooltip.
const tooltip = (n) => (n.sub ? `${n.label}\n${n.sub}` : n.label);

// Text widths in the drawing's font, measured on a canvas: that needs no layout of the page.
let measureCanvas = null;
function measurer(weight, size) {
  measureCanvas = measureCanvas || document.createElement('canvas').getContext('2d');
  const font = `${weight} ${size}px ${getComputedStyle(byId('network-svg')).fontFamily}`;
  return (text) => {
    measureCanvas.font = font;
    return measureCanvas.measureText(text).width;
  };
}

function serverNodeEl(n, fit) {
  const g = nodeTemplates().server.cloneNode(true);
  const [badge, group, box, name, host, title] = g.children;
  badge.setAttribute('fill', n.colour);
  badge.firstChild.textContent = n.group;
  group.textContent = fitLabel(n.group, BOX_TEXT_WIDTH, fit.group);
  box.setAttribute('stroke', n.colour);
  name.textContent = fitLabel(n.label, BOX_TEXT_WIDTH, fit.name);
  host.textContent = fitLabel(n.sub, BOX_TEXT_WIDTH, fit.host);
  title.textContent = tooltip(n);
  return g;
}

function serviceNodeEl(n) {
  const g = nodeTemplates().service.cloneNode(true);
  const [circle, icon, label, title] = g.children;
  circle.setAttribute('fill', `${n.colour}22`);
  circle.setAttribute('stroke', n.colour);
  icon.textContent = n.type === 'web' ? '🌐' : '🗄';
  label.textContent = cutLabel(n.label);
  title.textContent = tooltip(n);
  return g;
}

function legend() {
  const box = document.createElement('div');
  box.className = 'network-legend';
  const item = (mark, text) => {
    const row = document.createElement('div');
    row.className = 'network-legend-item';
    row.append(mark, textEl('span', null, text));
    return row;
  };
  const swatch = (className, style) => {
    const s = document.createElement('span');
    s.className = className;
    Object.assign(s.style, style);
    return s;
  };
  box.append(
    item(swatch('legend-box', { border: '1px solid #7eaee8', background: '#2a2a2a' }), '서버'),
    item(swatch('legend-dot', { border: '1px solid #7eaee8', background: '#7eaee833' }), '웹 서비스'),
    item(swatch('legend-dot', { border: '1px solid #d4a84b', background: '#d4a84b33' }), 'DB 서비스'),
    item(swatch('legend-line', { borderTop: '1px dashed #c792ea' }), '관련 서버'),
  );
  return box;
}

// Drag: the pressed node is fixed and follows the pointer, with its lines, until the release.
function startNodeDrag(e, d, svg) {
  if (e.button !== 0) return;
  e.preventDefault();
  const { n, el } = d;
  const origin = svg.getBoundingClientRect();
  const dx = e.clientX - origin.left - n.x;
  const dy = e.clientY - origin.top - n.y;
  const touching = edgeEls.filter(({ edge }) => edge.from === n || edge.to === n);
  n.fixed = true;
  el.classList.add('grabbing');
  const move = (ev) => {
    const r = svg.getBoundingClientRect();
    n.x = ev.clientX - r.left - dx;
    n.y = ev.clientY - r.top - dy;
    placeNode(d);
    for (const t of touching) placeEdge(t);
  };
  const up = () => {
    document.removeEventListener('mousemove', move);
    document.removeEventListener('mouseup', up);
    n.fixed = false;
    el.classList.remove('grabbing');
  };
  document.addEventListener('mousemove', move);
  document.addEventListener('mouseup', up);
}

// The node under a pointer event, through the handlers on the drawing (not one per node).
function nodeAt(e) {
  const el = e.target instanceof Element ? e.target.closest('.ng-node') : null;
  return el ? nodeEls.get(el.dataset.nodeId) : undefined;
}

function drawNodes(drawn) {
  const edgeLayer = svgEl('g', { class: 'ng-edges' });
  const nodeLayer = svgEl('g', { class: 'ng-nodes' });
  const { owns, related } = nodeTemplates();
  for (const edge of drawn.edges) {
    const line = (edge.kind === 'related' ? related : owns).cloneNode(false);
    line.dataset.from = edge.from.id;
    line.dataset.to = edge.to.id;
    edgeEls.push({ edge, line, x1: NaN, y1: NaN, x2: NaN, y2: NaN });
    edgeLayer.appendChild(line);
  }
  const fit = { group: measurer('bold', 9), name: measurer('normal', 11), host: measurer('normal', 9) };
  for (const n of drawn.nodes) {
    const el = n.kind === 'server' ? serverNodeEl(n, fit) : serviceNodeEl(n);
    el.dataset.nodeId = n.id;
    nodeEls.set(n.id, { n, el, x: NaN, y: NaN });
    nodeLayer.appendChild(el);
  }
  return [edgeLayer, nodeLayer];
}

export async function renderNetworkGraph() {
  const isCurrent = nextDraw();
  stopNetworkLayout();
  const panel = byId('network-panel');
  const svg = byId('network-svg');
  svg.replaceChildren();
  panel.querySelector('.network-legend')?.remove();
  searchIndex = [];
  nodeEls.clear();
  edgeEls.length = 0;
  graph = null;
  const w = panel.clientWidth;
  const h = panel.clientHeight;
  svg.setAttribute('viewBox', `0 0 ${w} ${h}`);
  let services = [];
  try {
    services = await invoke('db_get_all_services');
  } catch (_) {
    services = [];
  }
  if (!isCurrent()) return;
  if (state.servers.length === 0) {
    svg.appendChild(
      svgEl(
        'text',
        { x: w / 2, y: h / 2, 'text-anchor': 'middle', fill: '#6a6a6a', 'font-size': 14, class: 'ng-empty' },
        '서버 데이터가 없습니다.',
      ),
    );
    renderNetworkSearchResults(byId('network-search-input').value);
    return;
  }
  svg.appendChild(arrowHeads());
  const drawn = buildGraph(state.servers, services, w, h);
  graph = drawn;
  const layers = drawNodes(drawn);
  placeAll();
  svg.append(...layers);
  searchIndex = buildSearchIndex(drawn.nodes);
  renderNetworkSearchResults(byId('network-search-input').value);
  panel.appendChild(legend());
  startLayout(drawn);
}

// ---- search and blink -------------------------------------------------------------------------

export function renderNetworkSearchResults(query) {
  const box = byId('network-search-results');
  const found = searchNodes(searchIndex, query);
  if (found === null) {
    box.classList.add('hidden');
    box.replaceChildren();
    return;
  }
  box.classList.remove('hidden');
  if (found.length === 0) {
    box.replaceChildren(textEl('div', 'network-search-empty', '검색 결과가 없습니다.'));
    return;
  }
  box.replaceChildren(
    ...found.map((entry) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'network-search-item';
      const head = document.createElement('div');
      head.append(
        textEl('span', 'network-search-kind', entry.kind === 'server' ? '서버' : '서비스'),
        textEl('span', 'network-search-label', entry.label, true),
      );
      b.append(head, textEl('div', 'network-search-sub', entry.sub || entry.group || entry.type, true));
      b.addEventListener('click', () => pickResult(entry));
      return b;
    }),
  );
}

function pickResult(entry) {
  byId('network-search-input').value = entry.label;
  byId('network-search-results').classList.add('hidden');
  blinkNetworkNode(entry.id);
}

export function blinkNetworkNode(id) {
  const el = nodeEls.get(id)?.el;
  if (!el) return;
  el.classList.remove('blinking');
  el.getBoundingClientRect();
  el.classList.add('blinking');
  // An earlier node keeps its class and finishes its rounds on its own.
  clearTimeout(blinkTimer);
  blinkTimer = setTimeout(() => {
    el.classList.remove('blinking');
    blinkTimer = null;
  }, 3200);
}

export function initNetworkPanel(panel) {
  panel.innerHTML = PANEL_TEMPLATE;
  const input = byId('network-search-input');
  input.addEventListener('input', () => renderNetworkSearchResults(input.value));
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') byId('network-search-results').classList.add('hidden');
    if (e.key === 'Enter') byId('network-search-results').querySelector('.network-search-item')?.click();
  });
  document.addEventListener('click', (e) => {
    if (!byId('network-search').contains(e.target)) byId('network-search-results').classList.add('hidden');
  });
  panel.addEventListener('contextmenu', (e) => e.preventDefault());
  const svg = byId('network-svg');
  svg.addEventListener('mousedown', (e) => {
    const d = nodeAt(e);
    if (d) startNodeDrag(e, d, svg);
  });
  svg.addEventListener('contextmenu', (e) => {
    const d = nodeAt(e);
    if (!d) return;
    const { n } = d;
    if (n.kind === 'server') showContextMenu(e.clientX, e.clientY, n.server);
    else if (n.type === 'web' && n.service.url) showWebSvcContextMenu(e.clientX, e.clientY, n.service.url);
  });
}
