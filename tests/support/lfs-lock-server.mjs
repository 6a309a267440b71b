#!/usr/bin/env node
// A Git LFS lock server for tests: plain HTTP on 127.0.0.1, the part of the
// lock API that git-lfs speaks (create, list, verify, unlock), locks kept in
// memory, no authentication. A repository reaches it through its `lfs.url`
// (http://127.0.0.1:PORT/lfs) or through a remote of its (the URL
// http://127.0.0.1:PORT/REPO.git); the server prints "port PORT" on standard
// output once it listens and ends when its standard input closes.
//
// Who asks: the header "X-Lfs-User" (git -c http.extraHeader="X-Lfs-User: bob"
// lfs lock ...), else the name given with --user (default "Tarnwick Tester").
// A lock of another user is released only with force, as real servers do.
//
// Lines on standard input steer the lock listing (GET /locks), for tests of a
// slow server; each is answered with one line on standard output:
//   "drip on"     listings are held open, a blank sent every half second
//                 (still valid JSON once the body follows), until "drip off"
//   "drip off"    held listings get their answer, later ones answer at once
//   "endless on"  every page of the listing names a next page ("endless off")
//   "stats"       "listings TOTAL OPEN": listings asked for, and held now
import http from 'node:http';
import readline from 'node:readline';

const args = process.argv.slice(2);
const userIndex = args.indexOf('--user');
const defaultUser = userIndex >= 0 ? args[userIndex + 1] : 'Tarnwick Tester';

const locks = [];
let nextId = 1;

let dripping = false;
let endless = false;
let listings = 0;
const held = new Set();

const CONTENT_TYPE = 'application/vnd.git-lfs+json';

function reply(res, status, body) {
  res.writeHead(status, { 'Content-Type': CONTENT_TYPE });
  res.end(JSON.stringify(body));
}

function readBody(req) {
  return new Promise((resolve) => {
    let text = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => (text += chunk));
    req.on('end', () => {
      try {
        resolve(text ? JSON.parse(text) : {});
      } catch {
        resolve(null);
      }
    });
  });
}

const server = http.createServer(async (req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  const user = req.headers['x-lfs-user'] || defaultUser;
  // "/lfs/locks" through lfs.url, "/REPO.git/info/lfs/locks" through a remote's URL.
  const route = url.pathname.replace(/^.*\/lfs(?=\/)/, '');

  if (req.method === 'GET' && route === '/locks') {
    listings += 1;
    const path = url.searchParams.get('path');
    const id = url.searchParams.get('id');
    const cursor = Number(url.searchParams.get('cursor') || 0);
    const answer = () => {
      const shown = locks.filter((l) => (!path || l.path === path) && (!id || l.id === id));
      return JSON.stringify({ locks: shown, next_cursor: endless ? String(cursor + 1) : '' });
    };
    if (!dripping) return reply(res, 200, JSON.parse(answer()));
    res.writeHead(200, { 'Content-Type': CONTENT_TYPE });
    const listing = {
      timer: setInterval(() => res.write(' '), 500),
      finish: () => {
        clearInterval(listing.timer);
        held.delete(listing);
        res.end(answer());
      },
    };
    held.add(listing);
    res.on('close', () => {
      clearInterval(listing.timer);
      held.delete(listing);
    });
    return;
  }

  const body = await readBody(req);
  if (body === null) return reply(res, 400, { message: 'request body is not JSON' });

  if (req.method === 'POST' && route === '/locks') {
    if (!body.path) return reply(res, 422, { message: 'path is required' });
    const held = locks.find((l) => l.path === body.path);
    if (held) return reply(res, 409, { lock: held, message: 'already created lock' });
    const lock = {
      id: String(nextId++),
      path: body.path,
      locked_at: new Date().toISOString().replace(/\.\d+Z$/, 'Z'),
      owner: { name: user },
    };
    locks.push(lock);
    return reply(res, 201, { lock });
  }

  if (req.method === 'POST' && route === '/locks/verify') {
    const ours = locks.filter((l) => l.owner.name === user);
    const theirs = locks.filter((l) => l.owner.name !== user);
    return reply(res, 200, { ours, theirs, next_cursor: '' });
  }

  const unlock = req.method === 'POST' && route.match(/^\/locks\/([^/]+)\/unlock$/);
  if (unlock) {
    const index = locks.findIndex((l) => l.id === decodeURIComponent(unlock[1]));
    if (index < 0) return reply(res, 404, { message: 'unable to find lock' });
    const lock = locks[index];
    if (lock.owner.name !== user && !body.force) {
      return reply(res, 403, { message: `lock is owned by ${lock.owner.name}` });
    }
    locks.splice(index, 1);
    return reply(res, 200, { lock });
  }

  reply(res, 404, { message: 'not found' });
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`port ${server.address().port}\n`);
});
const commands = readline.createInterface({ input: process.stdin });
commands.on('line', (line) => {
  const [what, how] = line.trim().split(/\s+/);
  if (what === 'drip') {
    dripping = how === 'on';
    if (!dripping) for (const listing of [...held]) listing.finish();
  } else if (what === 'endless') {
    endless = how === 'on';
  } else if (what === 'stats') {
    return process.stdout.write(`listings ${listings} ${held.size}\n`);
  }
  process.stdout.write(`ok ${line.trim()}\n`);
});
commands.on('close', () => process.exit(0));
process.stdin.on('error', () => process.exit(0));
