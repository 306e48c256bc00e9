// The service double's own rules (its model and API) answering harness worlds' `http_request` in this
// process, with every request held until the test decides its fate: the order in which requests reach
// the service and in which their replies reach the pages is the test's.
//
//   const service = heldService({ conflictPolicy: 'accept', pageSize: 3 });
//   const tokens = service.signIn('a@example.test');       // AuthTokens of a new session of that user
//   const link = service.connect(world);                   // world.host now answers http_request
//   link.queue                                             // held requests, oldest first
//   link.arrive(request)    the service acts on it now; its reply stays held
//   link.release(request)   the service acts on it (unless it has) and the page gets the reply
//   link.lose(request)      the service acts on it (unless it has) and the page gets an error
//   link.refuse(request)    the page gets an error; a request that has not arrived never does
//   link.offline = true     every new request fails at once without reaching the service
//   link.onArrival = (request) => {}   called after the service acted on a request (request.reply set)
//   service.setNow(ms)      the service's clock (frozen), to keep it with the worlds' fake clock
//   service.user(email)     the double's record of the user (notes, feed, settings)
import { ServiceModel } from '../service-double/model.mjs';
import { answer, errorReply } from '../service-double/api.mjs';
import { SERVICE_HOST } from './service-invoke.mjs';

function headerValue(headers, wanted) {
  for (const pair of Array.isArray(headers) ? headers : []) {
    const [name, value] = Array.isArray(pair) ? pair : [pair?.name, pair?.value];
    if (String(name).toLowerCase() === wanted) return String(value);
  }
  return undefined;
}

function replyText(reply) {
  if (reply.json !== undefined) return JSON.stringify(reply.json);
  if (reply.data !== undefined) return reply.data.toString('utf8');
  return '';
}

export function heldService(config = {}) {
  const model = new ServiceModel(config);

  function respond(args) {
    const url = new URL(String(args.url));
    if (url.protocol !== 'https:' || url.hostname !== SERVICE_HOST) throw new Error(`unexpected address ${args.url}`);
    const ctx = {
      req: { headers: { authorization: headerValue(args.headers, 'authorization') } },
      res: null,
      method: args.method,
      path: url.pathname,
      query: url.searchParams,
      body: Buffer.from(typeof args.body === 'string' ? args.body : '', 'utf8'),
      model,
      serviceHost: SERVICE_HOST,
    };
    let reply;
    try {
      reply = answer(ctx);
    } catch (error) {
      reply = errorReply(error);
    }
    return { status: reply.status, body: replyText(reply) };
  }

  function connect(world) {
    const link = {
      queue: [],
      offline: false,
      onArrival: null,
      arrive(request) {
        if (request.reply) return;
        request.reply = respond(request.args);
        if (link.onArrival) link.onArrival(request);
      },
      settle(request, outcome) {
        link.queue = link.queue.filter((item) => item !== request);
        outcome();
      },
      release(request) {
        link.arrive(request);
        link.settle(request, () => request.resolve(request.reply));
      },
      lose(request) {
        link.arrive(request);
        link.settle(request, () => request.reject('connection reset by the test'));
      },
      refuse(request) {
        link.settle(request, () => request.reject(request.reply ? 'connection reset by the test' : 'connection refused by the test'));
      },
    };
    world.host.handle('http_request', (args) => {
      if (link.offline) return Promise.reject('could not connect to the server');
      return new Promise((resolve, reject) => {
        const url = new URL(String(args.url));
        link.queue.push({ args, method: args.method, path: url.pathname, reply: null, resolve, reject });
      });
    });
    return link;
  }

  return {
    model,
    connect,
    signIn: (email) => model.issueTokens(model.userFor(email)),
    user: (email) => model.findUser(email),
    setNow: (ms) => model.setClock({ now: new Date(ms).toISOString(), frozen: true }),
  };
}
