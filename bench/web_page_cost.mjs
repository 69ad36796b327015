// Holds a page in Debian's headless Chromium (software drawing) for bench/measure,
// which counts the CPU time of the browser's processes while the page runs.
//
//   node bench/web_page_cost.mjs show|page PAGE [WIDTHxHEIGHT]
//
//   show   PAGE is the show's index.html: the page is taken to the star field
//          (past the notice and the intro) before it is measured, and a
//          screenshot afterwards checks that the star field was what ran.
//   page   PAGE is any other page, measured as it loads.
//
// PAGE is a file or a URL.
//
// Prints "browser PID" once the browser runs and "ready" when the page is where
// it is measured, then waits for a line (or the end) on its input; prints
// "checked" when all went as it should, and closes the browser.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import {createRequire} from 'node:module';
import {fileURLToPath, pathToFileURL} from 'node:url';

const ROOT = path.join(path.dirname(fileURLToPath(import.meta.url)), '..');
const CHROMIUM = process.env.VELMORANDISTREL_CHROMIUM || '/usr/bin/chromium';
const STAR_COLOURS = new Set([0x000000, 0x555555, 0xaaaaaa, 0xffffff]);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The browser tests' own puppeteer-core and PNG reader.
async function loadTools() {
  const tests = path.join(ROOT, 'tests', 'web');
  const resolved = createRequire(path.join(tests, 'package.json')).resolve('puppeteer-core');
  const puppeteer = (await import(pathToFileURL(resolved).href)).default;
  const {decodePng} = await import(pathToFileURL(path.join(tests, 'png.mjs')).href);
  return {puppeteer, decodePng};
}

// The browser tests' launch: software drawing, a fresh profile, nothing fetched.
function launch(puppeteer, viewport, profile) {
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--hide-scrollbars', '--mute-audio',
    `--window-size=${viewport.width},${viewport.height}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');  // root has no sandbox to drop into
  return puppeteer.launch({executablePath: CHROMIUM, headless: false, args, userDataDir: profile,
    defaultViewport: {...viewport, deviceScaleFactor: 1}});
}

// Past the notice (keys during its five-second reveal are thrown away) and the intro.
async function toStarField(page) {
  await sleep(5600);
  await page.keyboard.press('Shift');
  await sleep(500);
  await page.keyboard.press(' ');
  await sleep(1000);
}

// Whether the page shows the star field: black and the three greys, more than one of them.
async function showsStarField(page, decodePng) {
  const shot = decodePng(await page.screenshot({type: 'png'}));
  const colours = new Set(shot.pixels);
  return colours.size > 1 && [...colours].every((colour) => STAR_COLOURS.has(colour));
}

async function main() {
  const [what, file, size = '1280x960'] = process.argv.slice(2);
  if ((what !== 'show' && what !== 'page') || !file || !/^\d+x\d+$/.test(size)) {
    console.error('usage: node bench/web_page_cost.mjs show|page PAGE [WIDTHxHEIGHT]');
    process.exit(2);
  }
  if (!fs.existsSync(CHROMIUM)) throw new Error(`no chromium at ${CHROMIUM}`);
  const [width, height] = size.split('x').map(Number);
  const {puppeteer, decodePng} = await loadTools();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'velmorandistrel-bench-'));
  const input = readline.createInterface({input: process.stdin});
  const told = new Promise((resolve) => {
    input.once('line', resolve);
    input.once('close', resolve);
  });
  const browser = await launch(puppeteer, {width, height}, profile);
  try {
    console.log(`browser ${browser.process().pid}`);
    const page = (await browser.pages())[0] || await browser.newPage();
    const faults = [];
    page.on('pageerror', (error) => faults.push(error.message));
    const url = /^[a-z]+:/.test(file) ? file : pathToFileURL(path.resolve(file)).href;
    await page.goto(url, {waitUntil: 'load'});
    if (what === 'show') await toStarField(page);
    console.log('ready');
    await told;
    if (what === 'show' && !await showsStarField(page, decodePng)) faults.push('the page was not in the star field');
    if (faults.length > 0) throw new Error(faults.join('; '));
    console.log('checked');
  } finally {
    input.close();
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
}

main().catch((error) => {
  console.error(`web_page_cost: ${error.message}`);
  process.exit(1);
});
