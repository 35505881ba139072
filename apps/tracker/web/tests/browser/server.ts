import { createReadStream, statSync } from "node:fs";
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, normalize, sep } from "node:path";

const CONTENT_TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".woff2": "font/woff2",
  ".png": "image/png",
  ".json": "application/json",
};

export interface TestServer {
  origin: string;
  /** Paths asked for, in order, with the status each got. */
  requests: { path: string; status: number }[];
  close(): Promise<void>;
}

/** A server on 127.0.0.1 for the browser tests. It sends no content security policy of its own:
 *  the policy under test is the one each page carries in its <meta> tag. `routes` answer fixed
 *  paths, or every path below one that ends in "/*"; every other path is a file below `root`
 *  (when given). */
export async function startServer(
  root: string | null,
  routes: Record<string, (res: ServerResponse, path: string) => void> = {},
): Promise<TestServer> {
  const requests: TestServer["requests"] = [];
  const server = createServer((req: IncomingMessage, res: ServerResponse) => {
    const path = new URL(req.url ?? "/", "http://localhost").pathname;
    const done = (status: number) => requests.push({ path, status });
    const route =
      routes[path] ?? Object.entries(routes).find(([key]) => key.endsWith("/*") && path.startsWith(key.slice(0, -1)))?.[1];
    if (route) {
      route(res, path);
      return done(res.statusCode);
    }
    const file = root && normalize(join(root, path === "/" ? "index.html" : path));
    if (!file || !file.startsWith(root + sep) || !isFile(file)) {
      res.writeHead(404).end();
      return done(404);
    }
    res.writeHead(200, { "Content-Type": CONTENT_TYPES[extname(file)] ?? "application/octet-stream" });
    createReadStream(file).pipe(res);
    done(200);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

function isFile(path: string): boolean {
  try {
    return statSync(path).isFile();
  } catch {
    return false;
  }
}
