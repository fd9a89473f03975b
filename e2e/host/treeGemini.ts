// A loopback Gemini for the host runs that open the extraction's results: it answers every
// request with the layout tree, fenced as the model writes it, in the REST answer's shape.
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { LAYOUT_TREE } from '../layoutViews';

const CORS = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': '*', 'Access-Control-Allow-Methods': 'GET, POST, OPTIONS' };

/** The server and the base address to hand the page (`__KELVADO_TEST_GEMINI_BASE_URL__`). */
export async function startTreeGemini(): Promise<{ server: Server; url: string }> {
  const server = createServer((req, res) => {
    req.resume();
    req.on('end', () => {
      if (req.method === 'OPTIONS') return void res.writeHead(204, CORS).end();
      const text = '```json\n' + JSON.stringify(LAYOUT_TREE) + '\n```';
      res.writeHead(200, { ...CORS, 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ candidates: [{ content: { role: 'model', parts: [{ text }] } }] }));
    });
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  return { server, url: `http://127.0.0.1:${(server.address() as AddressInfo).port}` };
}
