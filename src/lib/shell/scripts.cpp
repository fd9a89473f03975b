/*
 * Builds the user scripts that give the page its bridge to the host. bridgeScript runs in a
 * separate script world that holds the token and the message handler; pageBridgeScript runs in the
 * page's world and exposes window.__KELVADO_BRIDGE__; the two find each other through the READY,
 * HELLO and LINK events on document. A page call goes from invoke, as a CALL event on the shared
 * node, to the bridge world, then to a host message or a scheme fetch, and comes back as an ANSWER
 * event that settles the pending promise matched by its call number. The dialog and link scripts
 * only use __KELVADO_BRIDGE__, so they need the page bridge to have run first in the same world.
 * Both bridge scripts must get the same push name, since every event type is derived from it.
 */
#include "shell/scripts.h"

#include <nlohmann/json.hpp>

#include "shell/message_transport.h"

namespace kelvado::shell {

// call takes the message path only when the handler exists, the command is neither fileReadBytes
// nor fileReadText, the raw bytes number at most 65536 and the message text is at most 262144
// characters. Otherwise it POSTs to ORIGIN/__kelvado__/<command>, where Content-Type and
// X-Kelvado-Token override a header of the same key that the page gives. A message answer opens
// with 1 (JSON text), 2 (base64 bytes) or 0 (error text); any other first character rejects.
// Example: a 70000-byte body goes by the scheme. There, a non-OK status rejects with the body
// text, and an empty JSON body reads as null.
std::string bridgeScript(std::string_view origin, std::string_view token, std::string_view pushName) {
  // q JSON-encodes each value into a quoted, escaped JavaScript string literal, so a quote or
  // backslash in the origin, token or name cannot end the literal: the origin a"b is placed as
  // "a\"b". The script is built afresh on each call, holding the token it was given.
  auto q = [](std::string_view s) { return nlohmann::json(std::string(s)).dump(); };
  // Runs in the bridge's own script world of the top frame: no page script and no frame can
  // read the token or reach the message handler registered for this world. The page's calls
  // arrive as events on a node that only this script and the page-world bridge hold
  // (pageBridgeScript), and the answers and the host's pushes go back the same way.
  return std::string("(() => {\n'use strict';\nconst ORIGIN = ") + q(origin) + ";\nconst TOKEN = " + q(token) +
         ";\nconst PUSH = " + q(pushName) + ";\nconst HANDLER = " + q(kMessageHandlerName) + R"JS(;
if (window.top !== window || !String(location.href).startsWith(ORIGIN + '/')) return;
const READY = PUSH + ':ready', HELLO = PUSH + ':hello', LINK = PUSH + ':link';
const CALL = PUSH + ':call', ANSWER = PUSH + ':answer', PUSHED = PUSH + ':push';
const ENDPOINT = ORIGIN + '/__kelvado__/';
const doc = document;
const fetch_ = window.fetch.bind(window);
const atob_ = window.atob.bind(window);
const btoa_ = window.btoa.bind(window);
const stringify = JSON.stringify;
const U8 = Uint8Array;
const keys = Object.keys;
const decode = (s) => { const bin = atob_(s); const out = new U8(bin.length); for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i); return out; };
const encode = (bytes) => {
  let s = '';
  for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  return btoa_(s);
};
// Both worlds share the DOM but no script object. The calls, answers and pushes travel as
// events on `link`, a node in the shadow tree of an element that is never put into the
// document, so no page script can reach it: it is handed to the page's half while both scripts
// start, before any page script runs, and only the first ask is answered. While a listener on a
// node of a shadow tree runs, window.event stays unset, so even the page's code that the page's
// half calls from there (a promise's then, a channel handler) cannot learn the node. Whichever
// half starts first, the ask comes after both listen.
const holder = doc.createElement('span');
const link = doc.createElement('span');
holder.attachShadow({ mode: 'open' }).appendChild(link);
let handed = false;
doc.addEventListener(HELLO, () => {
  if (handed) return;
  handed = true;
  doc.dispatchEvent(new MouseEvent(LINK, { relatedTarget: holder }));
});
doc.dispatchEvent(new Event(READY));
const tell = (type, detail) => link.dispatchEvent(new CustomEvent(type, { detail }));
// The host's pushes are evaluated in this world and go on to the page's channel handlers.
Object.defineProperty(window, PUSH, {
  value: (id, index, data) => tell(PUSHED, { id, index, data: data === null ? null : decode(data) }),
  enumerable: false, configurable: false, writable: false });
// Small calls go as one message to the host's handler, whose answer comes straight back; the
// app's scheme keeps the calls that answer raw bytes and large raw bodies, which base64 would
// slow down.
const handlers = window.webkit && window.webkit.messageHandlers;
const handler = handlers && handlers[HANDLER];
const post = handler ? handler.postMessage.bind(handler) : null;
const RAW_ANSWER = Object.freeze({ __proto__: null, fileReadBytes: true, fileReadText: true });
const MESSAGE_BODY_LIMIT = 65536;
const MESSAGE_TEXT_LIMIT = 262144;
// `json` is the page's JSON text of the arguments, placed as it is: the host parses the whole
// message as one object and refuses it when it is not one.
function messageText(command, json, raw, headers) {
  let text = '{"t":' + stringify(TOKEN) + ',"c":' + stringify(command);
  text += raw ? ',"b":' + stringify(encode(raw)) : ',"a":' + json;
  if (headers) text += ',"h":' + stringify(headers);
  return text + '}';
}
async function viaMessage(command, text) {
  let answer;
  try { answer = String(await post(text)); } catch (e) { throw String((e && e.message) || e); }
  const rest = answer.slice(1);
  if (answer[0] === '1') return { j: rest };
  if (answer[0] === '2') return { b: decode(rest) };
  if (answer[0] === '0') throw rest;
  throw 'no answer from the host to ' + command;
}
async function viaScheme(command, json, raw, given) {
  const headers = {};
  if (given) for (const k of keys(given)) headers[k] = given[k];
  headers['Content-Type'] = raw ? 'application/octet-stream' : 'application/json';
  headers['X-Kelvado-Token'] = TOKEN;
  let response;
  try {
    response = await fetch_(ENDPOINT + encodeURIComponent(command), { method: 'POST', headers, body: raw || json, cache: 'no-store' });
  } catch (e) { throw String((e && e.message) || e); }
  if (!response.ok) throw await response.text();
  const type = response.headers.get('Content-Type') || '';
  if (type.startsWith('application/octet-stream')) return { b: new U8(await response.arrayBuffer()) };
  const text = await response.text();
  return { j: text === '' ? 'null' : text };
}
function call(command, json, raw, headers) {
  if (post && !RAW_ANSWER[command] && (!raw || raw.byteLength <= MESSAGE_BODY_LIMIT)) {
    // The host reads a message before admitting it, so only small ones go this way.
    const text = messageText(command, json, raw, headers);
    if (text.length <= MESSAGE_TEXT_LIMIT) return viaMessage(command, text);
  }
  return viaScheme(command, json, raw, headers);
}
// A call from the page: { n, c: command, j: JSON text | b: bytes, h: headers }. The detail is a
// copy made for this world, so nothing the page holds runs here. Cancelling the event tells
// the page that the call was taken.
link.addEventListener(CALL, (event) => {
  const d = event.detail;
  if (!d || typeof d !== 'object' || typeof d.n !== 'number') return;
  event.preventDefault();
  const command = String(d.c);
  const raw = d.b instanceof U8 ? d.b : null;
  const json = raw ? null : typeof d.j === 'string' ? d.j : '{}';
  let headers = null;
  if (d.h && typeof d.h === 'object') { headers = {}; for (const k of keys(d.h)) headers[k] = String(d.h[k]); }
  call(command, json, raw, headers).then(
    (r) => tell(ANSWER, { n: d.n, ...r }),
    (e) => tell(ANSWER, { n: d.n, e: String(e) }));
});
})();
)JS";
}

// invoke numbers each call from 1 upward, keeps its resolve and reject in pending under that
// number, and dispatches a cancelable CALL event on the linked node. If no node is linked yet, or
// no listener cancels the event, the promise rejects at once with "no answer from the host to
// <command>". An ANSWER carrying a string e rejects; one carrying a Uint8Array b resolves to the
// bytes; otherwise j is parsed as JSON, and a parse failure rejects. A push whose id has no
// registered channel is dropped, and data that is not bytes arrives as { index, end: true }.
// Example: a seed of 3 gives a first channel id of 6291457.
std::string pageBridgeScript(std::string_view origin, std::string_view pushName) {
  // Example for ownBytes: a Uint8Array of 10 bytes at offset 4 of a 100-byte buffer is sliced into
  // a new 10-byte buffer, so only those bytes cross; an ArrayBuffer is wrapped whole. Any argument
  // that is not a buffer or view is sent as JSON, with null and undefined sent as {}.
  auto q = [](std::string_view s) { return nlohmann::json(std::string(s)).dump(); };
  // The page's own world holds no token and no handler: its bridge object hands each call to
  // the bridge's world as an event on a node that only the two bridge scripts hold. Page
  // scripts share this world's prototypes and may change them at any time, so everything used
  // once calls start is taken when this script runs, before any page script: built-ins are
  // called through the originals, the objects made here have no prototype (no setter or getter
  // of Object.prototype sees a call), and answers are read by their own properties only.
  return std::string("(() => {\n'use strict';\nconst ORIGIN = ") + q(origin) + ";\nconst PUSH = " + q(pushName) + R"JS(;
if (window.top !== window || !String(location.href).startsWith(ORIGIN + '/')) return;
const READY = PUSH + ':ready', HELLO = PUSH + ':hello', LINK = PUSH + ':link';
const CALL = PUSH + ':call', ANSWER = PUSH + ':answer', PUSHED = PUSH + ':push';
const doc = document;
const apply = Reflect.apply;
const hasOwn = Object.hasOwn, create = Object.create, freeze = Object.freeze, keys = Object.keys;
const defineProperty = Object.defineProperty, getPrototypeOf = Object.getPrototypeOf;
const getter = (proto, key) => Object.getOwnPropertyDescriptor(proto, key).get;
const dispatch = EventTarget.prototype.dispatchEvent, listen = EventTarget.prototype.addEventListener;
const Event_ = Event, CustomEvent_ = CustomEvent, Promise_ = Promise, String_ = String;
const eventDetail = getter(CustomEvent.prototype, 'detail');
const relatedTarget = getter(MouseEvent.prototype, 'relatedTarget');
const shadowRoot = getter(Element.prototype, 'shadowRoot'), firstChild = getter(Node.prototype, 'firstChild');
const Map_ = Map, mapGet = Map.prototype.get, mapSet = Map.prototype.set, mapDelete = Map.prototype.delete;
const stringify = JSON.stringify, parse = JSON.parse;
const U8 = Uint8Array, AB = ArrayBuffer, isView = ArrayBuffer.isView;
const DataView_ = DataView;
const viewGetters = (proto) => [getter(proto, 'buffer'), getter(proto, 'byteOffset'), getter(proto, 'byteLength')];
const typedView = viewGetters(getPrototypeOf(U8.prototype)), dataView = viewGetters(DataView.prototype);
const bufferLength = getter(AB.prototype, 'byteLength'), bufferSlice = AB.prototype.slice;
const logError = console.error;
const pending = new Map_();
let nextCall = 1;
const channels = new Map_();
// Channel ids start at a random place in each document (2^21 ids each, below 2^53), so a
// stream left from the document before a reload is never taken for one of this document's.
const seed = new Uint32Array(1);
crypto.getRandomValues(seed);
let nextChannel = seed[0] * 2097152 + 1;
// The detail is a copy made for this world: its fields are its own, a missing one is read as
// missing and never looked up on Object.prototype.
const own = (o, key) => (hasOwn(o, key) ? o[key] : undefined);
const detailOf = (event) => { const d = apply(eventDetail, event, []); return typeof d === 'object' && d !== null ? d : null; };
function answered(event) {
  const d = detailOf(event);
  const n = d && own(d, 'n');
  const p = apply(mapGet, pending, [n]);
  if (!p) return;
  apply(mapDelete, pending, [n]);
  const error = own(d, 'e'), bytes = own(d, 'b'), json = own(d, 'j');
  if (typeof error === 'string') return p.reject(error);
  if (bytes instanceof U8) return p.resolve(bytes);
  let value;
  try { value = parse(typeof json === 'string' ? json : ''); } catch (e) { return p.reject('no answer from the host to ' + p.command); }
  p.resolve(value);
}
function pushed(event) {
  const d = detailOf(event);
  const handler = d && apply(mapGet, channels, [own(d, 'id')]);
  if (!handler) return;
  const index = own(d, 'index'), data = own(d, 'data');
  const message = data instanceof U8 ? { __proto__: null, index, message: data } : { __proto__: null, index, end: true };
  try { handler(message); } catch (e) { apply(logError, console, [e]); }
}
// The handshake with the bridge's world (bridgeScript): ask for the node now, and again when
// that world's script starts after this one; only the first answer counts.
let link = null;
apply(listen, doc, [LINK, (event) => {
  if (link) return;
  const holder = apply(relatedTarget, event, []);
  const root = holder ? apply(shadowRoot, holder, []) : null;
  const node = root ? apply(firstChild, root, []) : null;
  if (!node) return;
  link = node;
  apply(listen, link, [ANSWER, answered]);
  apply(listen, link, [PUSHED, pushed]);
}]);
const hello = () => { if (!link) apply(dispatch, doc, [new Event_(HELLO)]); };
apply(listen, doc, [READY, hello]);
hello();
// The copy made for the bridge's world takes a view's whole buffer: a part is cut out first.
const ownBytes = (a) => {
  if (a instanceof AB) return new U8(a);
  // Indexed, not destructured: destructuring goes through Array.prototype's iterator.
  const view = a instanceof DataView_ ? dataView : typedView;
  const buffer = apply(view[0], a, []), offset = apply(view[1], a, []), length = apply(view[2], a, []);
  if (a instanceof U8 && offset === 0 && length === apply(bufferLength, buffer, [])) return a;
  return new U8(apply(bufferSlice, buffer, [offset, offset + length]));
};
// Not an async function: its promise would take ours through Promise.prototype.then, which
// page scripts can replace. A failure to read the arguments rejects the call, as before.
function invoke(command, args, options) {
  return new Promise_((resolve, reject) => {
    const c = String_(command);
    const given = options && options.headers;
    let h = null;
    if (given) {
      h = create(null);
      const names = keys(given);
      for (let i = 0; i < names.length; i++) h[names[i]] = String_(given[names[i]]);
    }
    let j = null, b = null;
    if (args instanceof U8 || args instanceof AB || isView(args)) b = ownBytes(args);
    else j = stringify(args === undefined || args === null ? {} : args);
    const n = nextCall++;
    apply(mapSet, pending, [n, { __proto__: null, resolve, reject, command: c }]);
    // The event's init dictionary is read through property look-ups too, so it has no prototype.
    const event = new CustomEvent_(CALL, { __proto__: null, detail: { __proto__: null, n, c, j, b, h }, cancelable: true });
    const taken = link !== null && !apply(dispatch, link, [event]);
    if (!taken) {
      apply(mapDelete, pending, [n]);
      reject('no answer from the host to ' + c);
    }
  });
}
const bridge = freeze({
  invoke,
  registerChannel(handler) { const id = nextChannel++; apply(mapSet, channels, [id, handler]); return id; },
  unregisterChannel(id) { apply(mapDelete, channels, [id]); },
});
defineProperty(window, '__KELVADO_BRIDGE__', { value: bridge, enumerable: true, configurable: false, writable: false });
})();
)JS";
}

// Replaces window.alert and window.confirm, in the world it runs in, with bridge calls. confirm
// returns the promise of dialogConfirm's answer instead of a boolean, so a caller that reads it
// synchronously sees a promise object, which is truthy. alert returns at once and drops any
// failure. An undefined message is sent as an empty string and any other goes through String, so
// null is sent as "null".
std::string_view dialogBridgeScript() {
  // A string_view of a string literal stays valid for the whole program. The script returns
  // without changing anything when __KELVADO_BRIDGE__ is absent.
  return R"JS((() => {
'use strict';
const bridge = window.__KELVADO_BRIDGE__;
if (!bridge) return;
const text = (m) => (m === undefined ? '' : String(m));
// alert does not wait for the box; confirm answers later, as a promise.
window.alert = function alert(message) { bridge.invoke('dialogMessage', { message: text(message) }).catch(() => {}); };
window.confirm = function confirm(message) { return bridge.invoke('dialogConfirm', { message: text(message) }); };
})();
)JS";
}

// Marks the root element with data-paint="software", which the page's styles or scripts can select
// on. The script carries no condition of its own, so whoever injects it decides when it applies.
std::string_view softwarePaintScript() {
  return R"JS(document.documentElement.setAttribute('data-paint', 'software');)JS";
}

std::string_view linkOpenerScript() {
  // The listener sits on document.body. It is attached at once when the document is already
  // interactive or complete, and otherwise at DOMContentLoaded. A click whose propagation is
  // stopped below body never reaches it.
  return R"JS((() => {
'use strict';
const bridge = window.__KELVADO_BRIDGE__;
if (!bridge) return;
const OPENED = ['http://', 'https://', 'mailto:', 'tel:'];
function onClick(event) {
  let el = event.target;
  while (el && !(el instanceof HTMLAnchorElement)) el = el.parentElement;
  if (!el) return;
  const href = el.href;
  if (href && OPENED.some((p) => href.startsWith(p)) && el.target === '_blank') {
    event.preventDefault();
    bridge.invoke('openWithDefaultHandler', { path: href }).catch(() => {});
  }
}
function attach() { document.body.addEventListener('click', onClick); }
if (document.readyState === 'interactive' || document.readyState === 'complete') attach();
else document.addEventListener('DOMContentLoaded', attach);
})();
)JS";
}

}  // namespace kelvado::shell
