// Every script QuorPages runs in a page, in one place. It is evaluated in an isolated world
// (QWebEngineScript::ApplicationWorld): it shares the DOM with the page but none of the page's
// JavaScript objects, so a page cannot replace what it calls. The C++ side sends this whole file
// followed by one call such as `__quor.call("snapshot", ["body", 254, 2048])`; the call returns
// a JSON string {ok, value, error} and nothing else ever comes back.
//
// Elements are named by a number that stays the same for the lifetime of the document: the first
// call that meets an element gives it the next free number and keeps the live element in an
// array, so that click() and later reads find it again without searching. A fresh document (a new
// world) or a document replaced by write() starts a new array and a new token; a handle carrying
// another token is refused.
(function () {
  'use strict';
  if (globalThis.__quor) return;

  const q = {
    token: '',
    registry: [],
    ids: new Map(),
  };

  function newToken() {
    return Date.now().toString(36) + '-' + Math.random().toString(36).slice(2);
  }
  q.token = newToken();

  function handleOf(el) {
    let i = q.ids.get(el);
    if (i === undefined) {
      i = q.registry.length;
      q.registry.push(el);
      q.ids.set(el, i);
    }
    return i;
  }

  function attr(el, name) {
    const v = el.getAttribute(name);
    return v === null ? '' : v;
  }

  // Rendered text with CR LF line breaks. SVG and other non-HTML elements have no innerText.
  function innerTextOf(el) {
    const t = el.innerText;
    return typeof t === 'string' ? t.replace(/\n/g, '\r\n') : '';
  }

  // The text when it has at most cap UTF-16 units (JavaScript string length), else null. The raw
  // text is measured first: CR LF only makes it longer, so a long text is never converted.
  function innerTextUpTo(el, cap) {
    const t = el.innerText;
    if (typeof t !== 'string') return '';
    if (t.length > cap) return null;
    const crlf = t.replace(/\n/g, '\r\n');
    return crlf.length > cap ? null : crlf;
  }

  function isLink(tag) {
    return tag === 'A' || tag === 'AREA';
  }

  function hrefOf(el, tag) {
    if (!isLink(tag) || !el.hasAttribute('href')) return '';
    const h = el.href;
    return typeof h === 'string' ? h : '';
  }

  function elementsOf(scope) {
    if (scope === 'all') return document.getElementsByTagName('*');
    if (!document.body) throw new Error('the document has no body');
    return document.body.getElementsByTagName('*');
  }

  // [handle, tag, id, class, title, innerText|null, outerHTML|null, href] per element.
  function snapshot(scope, textCap, htmlCap) {
    const list = elementsOf(scope);
    const out = new Array(list.length);
    for (let i = 0; i < list.length; ++i) {
      const el = list[i];
      const tag = el.tagName;
      let html = null;
      if (isLink(tag)) {
        const h = el.outerHTML;
        html = h.length > htmlCap ? null : h;
      }
      out[i] = [handleOf(el), tag, attr(el, 'id'), attr(el, 'class'), attr(el, 'title'),
                innerTextUpTo(el, textCap), html, hrefOf(el, tag)];
    }
    return {token: q.token, elements: out};
  }

  // Every A element, every element whose tag is linkType, and the lookAhead elements after each,
  // in document order: [handle, position, tag, id, class, title, innerText, outerHTML, href].
  function candidates(linkType, lookAhead) {
    const all = document.getElementsByTagName('*');
    const wanted = String(linkType).toUpperCase();
    const out = [];
    let until = -1;  // positions up to this one follow a match closely
    for (let i = 0; i < all.length; ++i) {
      const el = all[i];
      const tag = el.tagName;
      const upper = tag.toUpperCase();
      const match = upper === 'A' || (wanted !== '' && upper === wanted);
      if (match) until = Math.max(until, i + lookAhead);
      if (!match && i > until) continue;
      out.push([handleOf(el), i, tag, attr(el, 'id'), attr(el, 'class'), attr(el, 'title'),
                innerTextOf(el), el.outerHTML, hrefOf(el, tag)]);
    }
    return {token: q.token, candidates: out};
  }

  // A and AREA elements with an href, in document order: [handle, innerText, href, tag].
  function links() {
    const out = [];
    for (const el of document.links) {
      out.push([handleOf(el), innerTextOf(el), hrefOf(el, el.tagName), el.tagName]);
    }
    return {token: q.token, links: out};
  }

  function live(token, index) {
    if (token !== q.token) {
      throw new Error('the element belongs to a page that is no longer shown');
    }
    const el = q.registry[index];
    if (!el) throw new Error('no element has the number ' + index + ' on this page');
    if (!el.isConnected) throw new Error('the element is no longer in the page');
    return el;
  }

  // A user's click: the page's handlers run and the default action (following a link, submitting
  // a form) follows unless a handler prevents it. A handler that throws is reported by the page,
  // not here, as in a browser. `followsLink` tells whether a link was followed.
  function click(token, index) {
    const el = live(token, index);
    const ev = new MouseEvent('click', {bubbles: true, cancelable: true, view: window});
    const notPrevented = el.dispatchEvent(ev);
    const tag = el.tagName;
    return {followsLink: notPrevented && isLink(tag) && hrefOf(el, tag) !== ''};
  }

  function selection() {
    const s = window.getSelection();
    if (!s || s.type !== 'Range' || s.rangeCount === 0) {
      return {type: 'None', text: '', html: ''};
    }
    const box = document.createElement('div');
    for (let i = 0; i < s.rangeCount; ++i) box.appendChild(s.getRangeAt(i).cloneContents());
    return {type: 'Text', text: s.toString().replace(/\r?\n/g, '\r\n'), html: box.innerHTML};
  }

  // Replaces the document by html; the old elements and their numbers are gone.
  function replaceDocument(html) {
    document.open();
    document.write(html);
    document.close();
    q.token = newToken();
    q.registry = [];
    q.ids = new Map();
    return {token: q.token};
  }

  function frames() {
    return document.querySelectorAll('frame, iframe').length;
  }

  function documentHtml() {
    let out = '';
    for (const n of document.childNodes) {
      if (n.nodeType === Node.DOCUMENT_TYPE_NODE) {
        out += '<!DOCTYPE ' + n.name + '>';
      } else if (n.nodeType === Node.COMMENT_NODE) {
        out += '<!--' + n.data + '-->';
      } else if (n.nodeType === Node.ELEMENT_NODE) {
        out += n.outerHTML;
      }
    }
    return out;
  }

  function state() {
    return {token: q.token, readyState: document.readyState, url: document.URL};
  }

  // Evaluates an expression for diagnostics; its value must be JSON.
  function evaluate(source) {
    return (0, eval)(source);
  }

  const ops = {
    snapshot, candidates, links, click, selection, replaceDocument, frames, documentHtml,
    state, evaluate,
  };

  q.call = function (name, args) {
    try {
      const op = ops[name];
      if (!op) throw new Error('unknown page operation ' + name);
      const value = op.apply(null, args);
      return JSON.stringify({ok: true, value: value === undefined ? null : value});
    } catch (e) {
      const message = e && e.message !== undefined ? String(e.message) : String(e);
      return JSON.stringify({ok: false, error: message});
    }
  };

  globalThis.__quor = q;
})();
