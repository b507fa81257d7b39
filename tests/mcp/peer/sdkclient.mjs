// Connects the official MCP SDK client to the tool server, over Streamable HTTP ("http") or
// through the application's stdio bridge ("stdio"), lists the tools, calls kestrune_echo and
// prints what it saw as one JSON line.
// Usage: node sdkclient.mjs http|stdio <sdk folder> <endpoint url> <application executable>
import { pathToFileURL } from 'node:url';

const [mode, sdkFolder, url, application] = process.argv.slice(2);
const clientFolder = `${sdkFolder}/node_modules/@modelcontextprotocol/sdk/dist/esm/client/`;
const load = (file) => import(pathToFileURL(clientFolder + file).href);

const { Client } = await load('index.js');
let transport;
if (mode === 'http') {
    const { StreamableHTTPClientTransport } = await load('streamableHttp.js');
    transport = new StreamableHTTPClientTransport(new URL(url));
} else {
    const { StdioClientTransport } = await load('stdio.js');
    transport = new StdioClientTransport({
        command: application,
        args: ['--mcp-stdio-bridge'],
        env: { ...process.env, KESTRUNE_MCP_URL: url },
        stderr: 'inherit',
    });
}

const client = new Client({ name: 'kestrune-peer-test', version: '1.0.0' });
await client.connect(transport);
const listed = await client.listTools();
const called = await client.callTool({ name: 'kestrune_echo', arguments: { text: 'hello' } });
console.log(JSON.stringify({
    protocolVersion: transport.protocolVersion ?? null,
    serverInfo: client.getServerVersion(),
    instructions: client.getInstructions(),
    tools: listed.tools.map((tool) => tool.name),
    result: called,
}));
await client.close();
