// A loopback update feed for the update test: serves the files under ROOT and prints its address.
//   node feed_server.mjs ROOT
import { createServer } from 'node:http'
import { createReadStream, statSync } from 'node:fs'
import { join, normalize, sep } from 'node:path'

const root = normalize(process.argv[2])
const server = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url, 'http://x').pathname)
  const file = normalize(join(root, path))
  let size = -1
  try {
    if (file.startsWith(root + sep)) size = statSync(file).isFile() ? statSync(file).size : -1
  } catch {
    size = -1
  }
  if (size < 0) {
    res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found')
    return
  }
  const type = file.endsWith('.json') ? 'application/json' : 'application/octet-stream'
  res.writeHead(200, { 'Content-Type': type, 'Content-Length': size })
  createReadStream(file).pipe(res)
})
server.listen(0, '127.0.0.1', () => {
  console.log(`listening on http://127.0.0.1:${server.address().port}`)
})
process.on('SIGTERM', () => process.exit(0))
