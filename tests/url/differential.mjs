// Differential check of the address parser against Node's WHATWG URL: a generated corpus of
// inputs goes through both, and every difference in outcome or serialisation is reported.
// Usage: node differential.mjs <path of quorvale-url-check>
import { spawnSync } from 'node:child_process';

const tool = process.argv[2];
if (!tool) {
  console.error('usage: differential.mjs <url-check tool>');
  process.exit(2);
}

// A small seeded generator, so that every run checks the same corpus.
let seed = 0x2545f491;
function rand(n) {
  seed ^= seed << 13;
  seed ^= seed >>> 17;
  seed ^= seed << 5;
  return (seed >>> 0) % n;
}
const pick = (list) => list[rand(list.length)];

const schemes = ['http', 'https', 'HTTP', 'ws', 'wss', 'ftp', 'file', 'FILE', 'foo', 'mailto', 'javascript', 'data',
  'about', 'blob', 'a+b-c.d', 'sc', '1abc', '', 'localhost', 'example.com'];
const separators = ['://', ':/', ':', ':\\\\', ':///', '://\\', ':\\/', ':////'];
const userinfos = ['', '', '', 'user@', 'u:p@', 'u:p:q@', '@', 'a@b@', '%40@', 'ü:ß@', ':@', 'u:@', ' a@', 'a^b@'];
const hosts = ['example.com', 'EXAMPLE.COM', 'bücher.de', 'xn--bcher-kva.de', 'xn--', 'xn--a', 'XN--bcher-kva.de',
  '127.0.0.1', '0x7f.1', '0177.0.0.1', '1.2.3', '1.2.3.4.5', '4294967295', '4294967296', '256.1.1.1', '1.2.3.256',
  '09', '0x', '0x.0x.0', '1.2.3.4.', '1.2.3.4..', 'a.1', 'a.0x1', '[::1]', '[1:2:3:4:5:6:7:8]', '[::ffff:1.2.3.4]',
  '[1::2::3]', '[::1.2.3]', '[0:0:0:0:0:0:0:0]', '[1:0:0:2:0:0:0:3]', '[1:0:0:0:2:0:0:3]', '[::]', '[:1]',
  '[1:2:3:4:5:6:7:8:9]', '[::1.2.3.04]', '[::1.2.3.4.5]', '[1:2:3:4:5:6:1.2.3.4]', '[fe80::1%25eth0]', '[G::]',
  'localhost', 'LOCALHOST', 'a b', 'exa%20mple', 'ex%41mple', '', '.', '..', 'a..b', 'example.com.', '日本.jp',
  'ÉXAMPLE.com', 'faß.de', '\u200d.com', 'a\u200cb', '\u0661.com', 'a\u0661.com', 'ab--c', '-a', 'xn--ab--c', '%00',
  'a<b', 'a^b', 'a|b', '%zz', 'ＥＸＡＭＰＬＥ.com', 'ⓐ.com', 'a%2eb', '%E2%98%83.com', '%ff.com', '\u00ad.com',
  'a\u0300.com', '\u0300a.com', 'ß', 'ς.gr', 'a_b', 'a~b', "a'b", 'a*b', 'a%b', 'a\u007fb', 'a\u0001b', 'a!b',
  '１２７.０.０.１', '0x7fffffff', '0.0.0.0', 'a.b.c.0x', '123a', '1.2.3.09', 'xn--zca.com', 'xn--nxa.gr', '☃.net',
  'a\u3002b', 'a\uff0eb', '\ufffd', 'ab\u200b'];
const ports = ['', '', '', ':', ':80', ':443', ':0', ':65535', ':65536', ':99999', ':8a', ':00080', ':21', ':-1',
  ':1 ', ':08'];
const paths = ['', '', '/', '/a/b', '/a/../b', '/a/./b', '/%2e%2E/x', '/./', '\\a\\b', '/a b', '/ü', '/C:/x',
  '/C|/../..', '/{}`^|', '//x', '/..', '/a/..', '/a/.', '/.%2e/', '/%2e', '/a%2fb', '/~user', "/'\"<>",
  '/\u0000x', '/a\tb', '/a\nb', '/%zz', '/c:', '/C|', '/a:b', '/.//p'];
const queries = ['', '', '?', '?a=b', "?a b'\"<>", '?ü', '?#', '?a?b', '?`{}', '?%zz'];
const fragments = ['', '', '#', '#a b', '#`', '#ü', '#a#b', "#'<>\"", '#\u0000'];

const fixed = ['', ' ', 'a:', 'http:example.com', 'http:/example.com', 'http:\\\\example.com', 'file:c:\\x',
  'file://localhost/x', 'file://C:/x', 'file:/C|/x', 'file:..', 'file:', 'file:/', 'file://', 'file:///',
  'file://host/C|/x', 'file:C|/../..', 'file://LOCALHOST/a', 'file://ex%41mple/a', 'file://[::1]/',
  'sc://ñ', 'sc://%', 'sc://a b', 'sc:/a/../b', 'sc:', 'sc:/', 'sc://', 'sc:///', 'non-spec:/.//p',
  'non-spec:/..//p', 'sc://@/', 'sc://a:b@/', 'sc://[::1]:80', 'sc://x:65536', 'sc://x:', 'sc:a b #c',
  'sc:a b?c', 'mailto:a b ', 'javascript:alert(1)', 'data:text/html,<b>x</b>', 'about:blank', 'about:config',
  'blob:https://a.b/c', '  http://a.b  ', '\u0000http://a.b\u0000', 'ht\ttp://a\nb.c/d\re', '\u00a0http://a.b',
  'http://a.b\u3000', 'http://', 'https://', 'http://:80', 'http://user@', 'http://u:p@:1', 'http://@@a.b',
  'http://a:b@c:d@e', 'http://a\\b', 'http://a/b\\c', 'http://a.b/?\\', 'http://[::1', 'http://::1]',
  'http://[::1]x', 'HTTP://WWW.EXAMPLE.COM/%7Efoo', 'http://example.com:80/', 'https://example.com:443/',
  'ws://x:80/', 'wss://x:443', 'ftp://x:21/', 'ftp://x:80/', 'http://x/%2E%2e/', 'http://x/a/%2e%2e',
  'localhost:3000', 'example.com:8080/x', '1.2.3.4:99999', 'a b.com', 'example.com', 'https://exa mple.com',
  'C:\\x\\y', 'c:/x', '//example.com', '/x', '?x', '#x', 'http://a.b/' + 'x'.repeat(300),
  'http://' + 'a'.repeat(70) + '.com', 'http://' + 'a.'.repeat(130) + 'com', 'http://xn--/', 'http://xn--a.com/',
  'http://a.xn--b.com', 'http://xn--ls8h.la/', 'http://💩.la/', 'http://\u0130.com', 'http://ıstanbul.com'];

const corpus = [...fixed];
while (corpus.length < 4000) {
  const scheme = pick(schemes);
  const s = scheme + pick(separators) + pick(userinfos) + pick(hosts) + pick(ports) + pick(paths) + pick(queries) +
    pick(fragments);
  corpus.push(rand(8) === 0 ? s.replace(/^[a-z+.-]*:\/*/i, '') : s);
}

const run = spawnSync(tool, [], { input: corpus.map((s) => JSON.stringify(s)).join('\n') + '\n', maxBuffer: 1 << 26 });
if (run.status !== 0) {
  console.error('the url-check tool failed:', run.stderr.toString());
  process.exit(1);
}
const ours = run.stdout.toString().trim().split('\n').map((l) => JSON.parse(l));
if (ours.length !== corpus.length) {
  console.error(`expected ${corpus.length} answers, got ${ours.length}`);
  process.exit(1);
}

// Where Node's parser departs from the standard, our parser keeps to the standard. These
// departures are recognised and counted apart:
// - a ".." segment that empties the path of a non-special address with a host: the standard
//   keeps one empty segment ("sc://h/.." is "sc://h/"), Node drops it ("sc://h");
// - a first path segment of a file address that merely begins with a letter and ":" is no
//   drive letter for the standard ("file:///u:@x/.." is "file:///"), Node keeps it;
// - the bidi rule of UTS #46, which the standard asks for and Node does not apply
//   ("http://١.com" is no valid address).
const RTL = /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufefc]/;
function explained(input, node, mine) {
  if (node.href && mine.error === 'invalid international domain name' && RTL.test(input)) return 'bidi';
  if (!node.href || !mine.href) return null;
  const dots = /(\.|%2e){2}/i.test(input);
  if (dots) {
    for (let i = 0; i < mine.href.length; i++) {
      const next = mine.href[i + 1];
      if (mine.href[i] === '/' && (next === undefined || next === '?' || next === '#') &&
          mine.href.slice(0, i) + mine.href.slice(i + 1) === node.href)
        return 'dot-segment';
    }
    if (/^file:/i.test(node.href) && /(^\s*file:|[\/\\])[a-z]:[^\/\\?#]/i.test(input)) return 'drive-letter';
  }
  return null;
}

let differences = 0;
let parsed = 0;
const departures = {};
corpus.forEach((input, i) => {
  let node;
  try {
    node = { href: new URL(input).href };
    parsed++;
  } catch {
    node = { error: true };
  }
  const mine = ours[i];
  const same = node.error ? mine.error !== undefined : mine.href === node.href;
  if (same) return;
  const why = explained(input, node, mine);
  if (why) {
    departures[why] = (departures[why] ?? 0) + 1;
    return;
  }
  differences++;
  if (differences <= 40) console.error(`${JSON.stringify(input)}\n  node: ${JSON.stringify(node)}\n  ours: ${JSON.stringify(mine)}`);
});
console.log(`${corpus.length} inputs, ${parsed} valid for Node, known departures of Node ${JSON.stringify(departures)}, ${differences} differences`);
process.exit(differences === 0 ? 0 : 1);
