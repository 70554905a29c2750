'use strict';

// Serves the page's files from src/ on loopback with the same Content-Security-Policy
// the program sends, so that the tests see what the web view would refuse.

const http = require('node:http');
const fs = require('node:fs/promises');
const path = require('node:path');

const SRC = path.resolve(__dirname, '..', '..', 'src');
const CSP = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";
const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
};

async function answer(request, response) {
  const name = decodeURIComponent(new URL(request.url, 'http://loopback').pathname).replace(/^\/+/, '') || 'index.html';
  // Chromium asks for a favicon by itself; the page has none and the web view shows none.
  if (name === 'favicon.ico') {
    response.writeHead(204, { 'Content-Security-Policy': CSP }).end();
    return;
  }
  const type = TYPES[path.extname(name)];
  // Only plain file names directly inside src/ are served.
  if (request.method !== 'GET' || !type || name.includes('/') || name.includes('\\') || name.startsWith('.')) {
    response.writeHead(404, { 'Content-Security-Policy': CSP }).end();
    return;
  }
  let body;
  try {
    body = await fs.readFile(path.join(SRC, name));
  } catch {
    response.writeHead(404, { 'Content-Security-Policy': CSP }).end();
    return;
  }
  response.writeHead(200, {
    'Content-Type': type,
    'Content-Security-Policy': CSP,
    'Cache-Control': 'no-store',
  });
  response.end(body);
}

// Resolves with { url, close } once the server listens on a free loopback port.
function startServer() {
  const server = http.createServer((request, response) => {
    answer(request, response).catch(() => response.destroy());
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        url: `http://127.0.0.1:${port}/`,
        close: () => new Promise((done) => server.close(done)),
      });
    });
  });
}

module.exports = { startServer, CSP };
