// Sets our URL parser beside whatwg-url, the URL Standard's reference implementation.
//
//   npm install --prefix bench        (once: whatwg-url, pinned in bench/package.json)
//   npm ci --prefix src/net/tools     (once: the IDNA data our tables are made from)
//   node bench/url_corpus.mjs <count> <seed> <output.jsonl>
//   node bench/url_corpus.mjs --hosts <url_hrefs program>
//
// The first form writes a corpus of URL parsing cases whose expected results come from
// whatwg-url, for tests/net/url_corpus_test.cc. Node's own URL parser is asked too, and where the
// two differ the count is printed by kind. Inputs are mutations of the conformance data's inputs
// and of hosts heavy in IDNA cases. One JSON object a line: {"input", "base" (or null), "href"
// (null: must fail)}.
//
// The second form tries every code point (but the surrogates) in a host, as "http://x<cp>y/" and
// "http://<cp>/", through our parser (bench/url_hrefs.cc, built with the benchmarks) and through
// whatwg-url, and prints the differences by kind with the first code points of each. It exits
// with 1 when a code point differs whose IDNA entry is the same in both versions.
//
// Our IDNA tables may be of an older Unicode version than the reference's (see
// src/net/tools/package.json). A code point whose IDNA status or mapping differs between the two
// versions gives an answer that depends on the version and not on the parser: a corpus case
// holding one is left out and counted, and the host check counts them apart.
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, 'package.json'));
const { URL: ReferenceURL } = require('whatwg-url');
const punycode = require('punycode/');
const referenceTable = JSON.parse(readFileSync(require.resolve('tr46/lib/mappingTable.json'), 'utf8'));
const referenceUnicode = require('tr46/package.json').unicodeVersion;
const ourTools = join(here, '../src/net/tools/node_modules/tr46');
const ourTable = JSON.parse(readFileSync(join(ourTools, 'lib/mappingTable.json'), 'utf8'));
const ourUnicode = JSON.parse(readFileSync(join(ourTools, 'package.json'), 'utf8')).unicodeVersion;

const versionDiffers = new Set();
for (let cp = 0; cp <= 0x10ffff; cp++) {
  if (entryIn(ourTable, cp) !== entryIn(referenceTable, cp)) versionDiffers.add(cp);
}

if (process.argv[2] === '--hosts') {
  process.exit(compareHosts(process.argv[3]));
}

const [count, seed, output] = [Number(process.argv[2]), Number(process.argv[3]), process.argv[4]];
if (!count || Number.isNaN(seed) || !output) {
  console.error('usage: node bench/url_corpus.mjs <count> <seed> <output.jsonl>');
  console.error('       node bench/url_corpus.mjs --hosts <url_hrefs program>');
  process.exit(2);
}

// A small deterministic generator (mulberry32), so a seed gives the same corpus every run.
let state = seed >>> 0;
function random() {
  state = (state + 0x6d2b79f5) >>> 0;
  let t = state;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const pick = (list) => list[Math.floor(random() * list.length)];
const chance = (p) => random() < p;

// Code points where IDNA rules bite: mapping, deviations, joiners, marks, bidi, dots, forbidden.
const interesting = [
  0x00, 0x09, 0x20, 0x23, 0x25, 0x2d, 0x2e, 0x2f, 0x3a, 0x3f, 0x40, 0x5b, 0x5c, 0x5f, 0x7e, 0x7f,
  0x41, 0x5a, 0x61, 0x7a, 0x30, 0x39, 0xa0, 0xad, 0xdf, 0xe9, 0xc9, 0x130, 0x131, 0x3c2, 0x3a3,
  0x300, 0x301, 0x308, 0x34f, 0x5d0, 0x5d1, 0x5b0, 0x627, 0x628, 0x644, 0x660, 0x661, 0x6f0,
  0x64b, 0x670, 0x94d, 0x915, 0x93f, 0xa8d, 0x1100, 0x1161, 0x11a8, 0xac00, 0x1e9e, 0x200b,
  0x200c, 0x200d, 0x2024, 0x2474, 0x2480, 0x2603, 0x3002, 0xff0e, 0xff61, 0xff03, 0xff0f, 0xff21,
  0xfe0f, 0xfeff, 0xfffd, 0x1f4a9, 0x1f1e6, 0xe0001, 0x10ffff, 0xd7ff, 0xe000, 0x2f868, 0x4e2d,
  0x6587, 0x3042, 0x30a2, 0xff76, 0x3131, 0x2126, 0x212b, 0x1e900, 0x10900, 0x1ee00, 0xa6f0,
  0x0e01, 0x0e31, 0x0f71, 0x1b44, 0x2ff0, 0x3000, 0x2028, 0x061c, 0x200e, 0x202e, 0x2066,
];
function randomCodePoint() {
  const r = random();
  if (r < 0.35) return pick(interesting);
  if (r < 0.55) return 0x20 + Math.floor(random() * 0x5f);
  if (r < 0.85) return 0xa0 + Math.floor(random() * (0xd800 - 0xa0));
  if (r < 0.9) return 0xe000 + Math.floor(random() * 0x2000);
  return 0x10000 + Math.floor(random() * 0x100000);
}
const randomText = (n) => Array.from({ length: n }, () => String.fromCodePoint(randomCodePoint())).join('');

function percentEncode(text) {
  return Array.from(Buffer.from(text, 'utf8'), (b) => '%' + b.toString(16).toUpperCase().padStart(2, '0')).join('');
}

// An A-label of some text, sometimes of a text no label may hold.
function aceLabel() {
  try {
    return 'xn--' + punycode.encode(randomText(1 + Math.floor(random() * 4)));
  } catch {
    return 'xn--';
  }
}

const hostSeeds = [
  'example.com', 'faß.de', 'xn--fa-hia.de', 'ü.example', 'ÉX.com', 'a~中', '☃.net', 'xn--n3h.net',
  'xn--lsh', 'xn--n--fa-hia.example', 'ab--cd', '-x-', 'a.b.c.', 'مثال.com', 'מבחן.example',
  '١٢٣', 'a‌b', 'ك‌ا', 'क्‍ष', 'ς.gr', 'ﬁ.com', 'ｅｘａｍｐｌｅ。ｃｏｍ', '𝐚𝐛𝐜.com', 'xn--zca',
  'xn--ls8h', 'XN--ABC', '123', '0x7f.1', '1.2.3.4', '[::1]', '%E2%98%83', '%C3%9F.de', '가.kr',
];
const conformance = JSON.parse(
  readFileSync(join(here, '../tests/net/data/urltestdata.json'), 'utf8'),
).filter((c) => typeof c === 'object');

function mutateText(text) {
  const points = Array.from(text);
  const steps = 1 + Math.floor(random() * 3);
  for (let i = 0; i < steps; i++) {
    const at = Math.floor(random() * (points.length + 1));
    const r = random();
    if (r < 0.4) points.splice(at, 0, String.fromCodePoint(randomCodePoint()));
    else if (r < 0.6 && points.length > 0) points.splice(Math.min(at, points.length - 1), 1);
    else if (r < 0.8 && points.length > 0) points[Math.min(at, points.length - 1)] = String.fromCodePoint(randomCodePoint());
    else if (r < 0.9) points.splice(at, 0, percentEncode(String.fromCodePoint(randomCodePoint())));
    else points.splice(at, 0, pick(['.', '-', 'xn--', '%', '@', ':', '/', '%00', '%2E']));
  }
  return points.join('');
}

function randomHost() {
  const labels = [];
  const n = 1 + Math.floor(random() * 3);
  for (let i = 0; i < n; i++) {
    const r = random();
    if (r < 0.3) labels.push(pick(hostSeeds));
    else if (r < 0.5) labels.push(aceLabel());
    else if (r < 0.8) labels.push(randomText(1 + Math.floor(random() * 6)));
    else labels.push(pick(['com', 'a', 'xn--', 'XN--', '', '0', '-']));
  }
  let host = labels.join(pick(['.', '.', '.', '。', '．']));
  if (chance(0.5)) host = mutateText(host);
  if (chance(0.1)) host = percentEncode(host);
  return host;
}

function nextCase() {
  const r = random();
  if (r < 0.65) {
    const scheme = pick(['http', 'https', 'ws', 'file', 'ftp', 'sc']);
    return { input: `${scheme}://${randomHost()}${pick(['/', '/p?q#f', ':8080/', ''])}`, base: null };
  }
  const c = pick(conformance);
  return { input: mutateText(c.input), base: c.base ?? null };
}

function parse(Parser, input, base) {
  try {
    return base === null ? new Parser(input).href : new Parser(input, base).href;
  } catch {
    return null;
  }
}

// A code point's UTS 46 entry in one of tr46's tables, as the URL rules use it (deviations valid):
// "v" valid, "i" ignored, "d" disallowed, or "m" and the mapping.
function entryIn(table, cp) {
  let lo = 0, hi = table.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    const [range, status, mapping] = table[mid];
    const [first, last] = Array.isArray(range) ? range : [range, range];
    if (cp < first) hi = mid - 1;
    else if (cp > last) lo = mid + 1;
    else return { 1: 'm' + mapping, 2: 'v', 3: 'd', 6: 'v', 7: 'i' }[status];
  }
  return 'd';
}

// The code points of the input, of its percent-decoded form and of the A-labels in it.
function codePointsOf(input) {
  const bytes = [];
  const utf8 = Buffer.from(input.replace(/[\t\n\r]/g, ''), 'utf8');
  for (let i = 0; i < utf8.length; i++) {
    const hex = utf8.subarray(i + 1, i + 3).toString('latin1');
    if (utf8[i] === 0x25 && /^[0-9a-fA-F]{2}$/.test(hex)) {
      bytes.push(parseInt(hex, 16));
      i += 2;
    } else {
      bytes.push(utf8[i]);
    }
  }
  const decoded = new TextDecoder().decode(Uint8Array.from(bytes));
  const points = [...input, ...decoded];
  // And those of any A-label in it.
  for (const label of decoded.toLowerCase().split(/[./@:?#\u3002\uff0e\uff61]/u)) {
    if (!label.startsWith('xn--')) continue;
    try {
      points.push(...punycode.decode(label.slice(4)));
    } catch {
      // not Punycode: nothing more to look at
    }
  }
  return points.map((c) => c.codePointAt(0));
}

// The expected result where the two parsers differ. whatwg-url is the reference, except in the
// places where it departs from the URL Standard of our conformance data (Node agrees with that):
// - it percent-encodes "^" in paths, which that version of the standard leaves as it is;
// - it percent-encodes a space before "?" or "#" in an opaque path, which that version keeps;
// - a code point above U+FFFF in the credentials can turn the one after it into U+FFFD (or drop
//   it), where the standard percent-encodes each code point's UTF-8.
function decide(input, reference, node) {
  if (reference === node) return { href: reference };
  if (reference !== null && node !== null) {
    if (reference.replaceAll('%5E', '^') === node.replaceAll('%5E', '^')) {
      return { href: node, kind: '"^" in a path (node kept)' };
    }
    const replacements = (href) => href.split('%EF%BF%BD').length;
    if (replacements(reference) > replacements(node) && /[\u{10000}-\u{10FFFF}][^@]*@/u.test(input)) {
      return { href: node, kind: 'U+FFFD after an astral code point in the credentials (node kept)' };
    }
    if (reference.replaceAll('%20', ' ') === node.replaceAll('%20', ' ') && !new URL(node).pathname.startsWith('/')) {
      return { href: node, kind: '" " before "?" or "#" in an opaque path (node kept)' };
    }
  }
  if (reference === null) return { href: null, kind: 'node parses, whatwg-url fails (whatwg-url kept)' };
  if (node === null) return { href: reference, kind: 'node fails, whatwg-url parses (whatwg-url kept)' };
  return { href: reference, kind: 'different href (whatwg-url kept)' };
}

const seen = new Set();
const lines = [];
const stats = { excluded: 0, differ: {} };
for (let attempts = 0; lines.length < count && attempts < count * 20; attempts++) {
  const c = nextCase();
  const key = c.input + '\u0000' + c.base;
  if (!c.input.isWellFormed() || seen.has(key)) continue;
  seen.add(key);
  if (codePointsOf(c.input).some((cp) => versionDiffers.has(cp))) {
    stats.excluded++;
    continue;
  }
  const reference = parse(ReferenceURL, c.input, c.base);
  const node = parse(URL, c.input, c.base);
  const { href, kind } = decide(c.input, reference, node);
  if (kind) stats.differ[kind] = (stats.differ[kind] ?? 0) + 1;
  lines.push(JSON.stringify({ input: c.input, base: c.base, href }));
}
writeFileSync(output, lines.join('\n') + '\n');
const failures = lines.filter((l) => l.endsWith('"href":null}')).length;
console.log(`${lines.length} cases (${failures} expected failures) written to ${output}`);
console.log(`reference: whatwg-url with Unicode ${referenceUnicode} IDNA data; ${versionDiffers.size} code points differ from ours (${ourUnicode}); ${stats.excluded} cases holding one left out`);
for (const [kind, n] of Object.entries(stats.differ)) console.log(`  node ${process.versions.node} and whatwg-url differ: ${kind}: ${n}`);

// Every code point in a host, through our parser and the reference; returns the exit status.
function compareHosts(program) {
  if (!program) {
    console.error('usage: node bench/url_corpus.mjs --hosts <url_hrefs program>');
    return 2;
  }
  const forms = { 'x<cp>y': (c) => `http://x${c}y/`, '<cp>': (c) => `http://${c}/` };
  const inputs = [];
  for (let cp = 0; cp <= 0x10ffff; cp++) {
    if (cp >= 0xd800 && cp <= 0xdfff) continue;
    for (const [form, make] of Object.entries(forms)) {
      inputs.push({ cp, form, input: make(String.fromCodePoint(cp)) });
    }
  }
  const records = Buffer.concat(inputs.flatMap(({ input }) => {
    const bytes = Buffer.from(input, 'utf8');
    return [Buffer.from(`${bytes.length}\n`), bytes];
  }));
  const run = spawnSync(program, { input: records, maxBuffer: 1 << 30 });
  if (run.status !== 0) {
    console.error(`${program}: ${run.error ?? `exit ${run.status}`}\n${run.stderr ?? ''}`);
    return 2;
  }
  const ours = run.stdout.toString('utf8').split('\n');
  const differ = {};
  let unexplained = 0;
  for (const [i, { cp, form, input }] of inputs.entries()) {
    const reference = parse(ReferenceURL, input, null);
    const our = ours[i].startsWith('!') ? null : ours[i];
    if (our === reference) continue;
    const how = reference === null ? 'we parse, whatwg-url fails'
      : our === null ? 'we fail, whatwg-url parses' : 'different href';
    const why = versionDiffers.has(cp) ? `IDNA entry differs (${ourUnicode} and ${referenceUnicode})`
      : 'same IDNA entry';
    if (!versionDiffers.has(cp)) unexplained++;
    (differ[`host ${form}, ${why}, ${how}`] ??= []).push(`U+${cp.toString(16).toUpperCase().padStart(4, '0')}`);
  }
  const total = Object.values(differ).reduce((n, list) => n + list.length, 0);
  console.log(`${inputs.length} hosts (each code point but the surrogates, as ${Object.keys(forms).join(' and ')}): ` +
    `${total} differ from whatwg-url, ${unexplained} of them at a code point whose IDNA entry is the same`);
  for (const [kind, list] of Object.entries(differ).sort()) {
    console.log(`  ${kind}: ${list.length}, first ${list.slice(0, 8).join(', ')}`);
  }
  return unexplained === 0 ? 0 : 1;
}
