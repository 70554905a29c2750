'use strict';

// Starts the loopback server and Debian's chromium for one test file, and opens
// the page with a mocked bridge and a paused clock for each test.

const assert = require('node:assert/strict');
const { before, after, test: nodeTest } = require('node:test');
const { chromium } = require('playwright-core');
const { startServer } = require('./server');
const { installBridgeMock } = require('./bridge-mock');

// Whole seconds, so that ages computed from it fall exactly on their boundaries.
const NOW_MS = Date.UTC(2025, 4, 17, 18, 30, 0);
const NOW = NOW_MS / 1000;

// This machine's closed network refuses anything a browser tries on its own, so
// every background service is off. Playwright gives each launch a fresh, empty
// temporary profile.
const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Where a problem can show: under the code field, in the paired panel, beside
// each site button, and in the Sync card.
const PROBLEM_LINES = ['settings-problem', 'pair-note', 'pair-problem', 'open-site-problem', 'open-settings-problem', 'folder-problem', 'error'];

// Each page test gets a deadline of its own, so that a page that never does what
// a test waits for fails that test and the rest still run.
function test(name, fn) {
  return nodeTest(name, { timeout: 30_000 }, fn);
}

function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    headless: true,
    chromiumSandbox: false,
    args: CHROMIUM_ARGS,
  });
}

// Registers the server and the browser for the calling test file; returns a
// function that opens the page.
function usePage() {
  let server;
  let browser;
  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
  return (config = {}) => openPage(browser, server.url, config);
}

async function openPage(browser, url, config) {
  const context = await browser.newContext({ viewport: { width: 460, height: 640 } });
  // Everything here answers at once; a failing wait should say so quickly.
  context.setDefaultTimeout(5000);
  const page = await context.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warning') problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(String(error)));

  await page.clock.install({ time: NOW_MS - 60_000 });
  await page.clock.pauseAt(NOW_MS);
  await page.addInitScript(installBridgeMock, {
    status: config.status === undefined ? statusRecord() : config.status,
    answers: config.answers,
    folder: config.folder,
    autostart: config.autostart,
    platform: config.platform,
  });
  await page.goto(url);

  const view = new PageView(page, context, problems);
  if (config.waitForRender !== false) await view.waitForRender();
  return view;
}

class PageView {
  constructor(page, context, problems) {
    this.page = page;
    this.context = context;
    this.problems = problems;
  }

  waitForRender() {
    return this.page.waitForFunction(() => document.getElementById('version').textContent !== '');
  }

  text(id) {
    return this.page.locator('#' + id).textContent();
  }

  visible(id) {
    return this.page.locator('#' + id).isVisible();
  }

  // The lines that tell of a problem, as far as they can be seen: { id: text }.
  problemLines() {
    return this.page.evaluate((ids) => Object.fromEntries(ids
      .map((id) => document.getElementById(id))
      .filter((line) => line.checkVisibility())
      .map((line) => [line.id, line.textContent])), PROBLEM_LINES);
  }

  disabled(selector) {
    return this.page.locator(selector).isDisabled();
  }

  calls(command) {
    return this.page.evaluate((name) => window.__mock.calls.filter((c) => !name || c.command === name), command);
  }

  count(command) {
    return this.page.evaluate((name) => window.__mock.count(name), command);
  }

  // Sends an event as the program would and lets the page's handlers finish.
  async emit(event, payload) {
    await this.page.evaluate(([name, value]) => window.__mock.emit(name, value), [event, payload]);
    await this.settled();
  }

  async settle(command, outcome) {
    await this.page.evaluate(([name, value]) => window.__mock.settle(name, value), [command, outcome]);
    await this.settled();
  }

  async setStatus(record) {
    await this.page.evaluate((value) => { window.__mock.status = value; }, record);
  }

  async setAnswer(command, outcome) {
    await this.page.evaluate(([name, value]) => { window.__mock.answers[name] = value; }, [command, outcome]);
  }

  async waitForCall(command, count = 1) {
    await this.page.waitForFunction(([name, n]) => window.__mock.count(name) >= n, [command, count]);
  }

  // Waits until the promise chains started by a click or an event have run out:
  // a message is a task of its own, so every pending promise reaction runs first.
  // (setTimeout would wait for the paused clock.)
  async settled() {
    await this.page.evaluate(() => new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(null);
    }));
  }

  // Fails the test on any console error or warning, uncaught error or policy violation.
  async close() {
    const violations = await this.page.evaluate(() => window.__mock.violations);
    await this.context.close();
    assert.deepEqual(violations, [], 'Content-Security-Policy violations');
    assert.deepEqual(this.problems, [], 'console errors');
  }
}

// A status record as the program sends it, with the given fields replaced.
function statusRecord(fields = {}) {
  return {
    paired: true,
    site: 'https://tolmarin.example',
    game_dirs: [
      { path: 'C:\\Program Files (x86)\\World of Warcraft\\_retail_', name: 'Retail', addon: '1.4.0', accounts: 2 },
    ],
    last_sync: 'Sent 3 characters from 1 file',
    last_sync_at: NOW - 120,
    last_error: null,
    addon_version: '1.4.0',
    app_version: '0.3.3',
    update: null,
    update_at: null,
    pairing_link_waiting: false,
    pairing_link_code: null,
    refused_uploads: [],
    pairing_error: null,
    open_site_error: null,
    settings_rejection: null,
    game_root: null,
    ...fields,
  };
}

module.exports = { test, usePage, launchBrowser, openPage, statusRecord, NOW, NOW_MS };
