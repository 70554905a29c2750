'use strict';

// Renders the page at the window's size in two states, for a person to look at:
//   node tests/page/screenshot.js [output folder]   (default: the system's temp folder)
// Writes paired.png (two game folders) and unpaired.png (with an error).

const os = require('node:os');
const path = require('node:path');
const { startServer } = require('./server');
const { launchBrowser, openPage, statusRecord, NOW } = require('./harness');

const STATES = {
  paired: statusRecord({
    game_dirs: [
      { path: 'C:\\Program Files (x86)\\World of Warcraft\\_retail_', name: 'Retail', addon: '1.4.0', accounts: 2 },
      { path: 'D:\\Games\\World of Warcraft\\_classic_era_', name: 'Classic Era', addon: null, accounts: 0 },
    ],
    last_sync: 'Sent 12 characters',
    last_sync_at: NOW - 7 * 60,
    update: 'Up to date',
    update_at: NOW - 3 * 3600,
  }),
  unpaired: statusRecord({
    paired: false,
    game_dirs: [],
    last_sync: null,
    last_sync_at: null,
    last_error: "Unpaired. Pair again from the website's Settings page to keep syncing.",
  }),
};

async function main() {
  const folder = process.argv[2] || os.tmpdir();
  const server = await startServer();
  const browser = await launchBrowser();
  try {
    for (const [name, status] of Object.entries(STATES)) {
      const view = await openPage(browser, server.url, { status, autostart: { on: name === 'paired' } });
      const file = path.join(folder, name + '.png');
      await view.page.screenshot({ path: file });
      await view.close();
      console.log(file);
    }
  } finally {
    await browser.close();
    await server.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
