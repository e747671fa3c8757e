// The built page as the launcher packs it: the files by kind, their names,
// and no inline script (the window's policy would refuse one).
import { test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { DIST } from "../support/server.js";

const files = readdirSync(`${DIST}assets`);
const kinds = (pattern) => files.filter((f) => pattern.test(f));

test("dist holds the page's 121 files by kind, with hashed names of bounded length", () => {
  const paths = ["/index.html", ...files.map((f) => `/assets/${f}`)];
  assert.equal(paths.length, 121);
  for (const p of paths) {
    assert.ok(p.length >= 11 && p.length <= 60, p);
    if (p !== "/index.html") assert.match(p, /^\/assets\/[a-z0-9_-]+-[A-Za-z0-9_-]{8}\.(js|css|png|woff2?)$/, p);
  }
  const base = (f) => f.replace(/-[A-Za-z0-9_-]{8}\.[a-z0-9]+$/, "");
  assert.deepEqual(kinds(/\.js$/).map(base).sort(), ["core", "event", "index", "window"]);
  assert.deepEqual(kinds(/\.css$/).map(base), ["index"]);
  assert.equal(kinds(/\.png$/).length, 17);
  assert.equal(kinds(/^alegreya-sans-.*\.woff2$/).length, 28);
  assert.equal(kinds(/^alegreya-sans-.*\.woff$/).length, 28);
  assert.equal(kinds(/^alegreya-(?!sans).*\.woff2$/).length, 21);
  assert.equal(kinds(/^alegreya-(?!sans).*\.woff$/).length, 21);
});

test("index.html loads one module script from a file and carries no inline script", () => {
  const html = readFileSync(`${DIST}index.html`, "utf8");
  const scripts = [...html.matchAll(/<script\b[^>]*>([\s\S]*?)<\/script>/g)];
  assert.equal(scripts.length, 1);
  assert.match(scripts[0][0], /type="module"[^>]*src="\.\/assets\/index-/);
  assert.equal(scripts[0][1].trim(), "");
  assert.doesNotMatch(html, /\son[a-z]+=/i);
});
