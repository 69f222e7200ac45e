// The peer of `quor extract` on the generated directory of bench/extract_bench.sh: the tool a user
// would write instead, cheerio on htmlparser2 with CSS selectors. It follows the "Next" links from
// the start page, takes the eight fields of every listing as bench.qvt does (the city split into
// city, state and zip; phone and fax numbers, e-mail address and web link cleaned the same way;
// the categories as several values), drops repeated rows, and writes the rows in name order in
// the extractor's CSV form (byte-order mark, every value quoted, CR LF).
//
//   node bench/peer/extract.js START_PAGE OUT.csv
'use strict';

const fs = require('fs');
const url = require('url');
const cheerio = require('cheerio');
const htmlparser2 = require('htmlparser2');

const kPhone = /[() 0-9.\-+]{8,20}/;
const kEmail = /[A-Z0-9._%+-]+@(?:[A-Z0-9-]+\.)+[A-Z]{2,63}/i;
const kWebLink =
    /(%3Dhttp%3A%2F%2F|http:\/\/|http:\/\/www|www)([-A-Z0-9+@#/%=~_|$!:,.]*[A-Z0-9+@#/%=~_|$])/i;
const kCity = /^(.*?), ([A-Za-z]{2}) ([0-9]{5})/;

// Text as a browser shows it: runs of white space as one blank, none at the ends.
function shown(text) {
  return text.replace(/\s+/g, ' ').trim();
}

function firstOr(pattern, text) {
  const m = pattern.exec(text);
  return m ? m[0] : text;
}

function webLink(markup) {
  let link = firstOr(kWebLink, markup);
  try {
    link = decodeURIComponent(link.replace(/\+/g, ' '));
  } catch (e) {
    // Left as it is, as a broken escape would be.
  }
  const http = link.indexOf('http:');
  return http >= 0 ? link.slice(http) : link;
}

function rowsOfPage(html) {
  const $ = cheerio.load(htmlparser2.parseDocument(html));
  const rows = [];
  $('div.listing').each((_, el) => {
    const listing = $(el);
    const text = (selector) => shown(listing.find(selector).first().text());
    const city = text('span.city');
    const parts = kCity.exec(city);
    rows.push([
      text('span.cname'),
      text('span.addr'),
      ...(parts ? [parts[1], parts[2], parts[3]] : [city]),
      firstOr(kPhone, text('span.phone')),
      firstOr(kPhone, text('span.fax')),
      firstOr(kEmail, text('a.email')),
      webLink($.html(listing.find('a.web').first())),
      ...listing.find('li.cat').map((_, li) => shown($(li).text())).get(),
    ]);
  });
  let next = null;
  $('a').each((_, a) => {
    if (next === null && shown($(a).text()) === 'Next') next = $(a).attr('href');
  });
  return {rows, next};
}

function main() {
  const [start, out] = process.argv.slice(2);
  if (!start || !out) {
    console.error('usage: node extract.js START_PAGE OUT.csv');
    process.exit(2);
  }
  let address = start.startsWith('file:') ? start : url.pathToFileURL(start).href;
  const seen = new Set();
  const rows = [];
  let pages = 0;
  while (address !== null) {
    const page = rowsOfPage(fs.readFileSync(url.fileURLToPath(address), 'utf8'));
    ++pages;
    for (const row of page.rows) {
      const key = row.join('\u0001');
      if (seen.has(key)) continue;
      seen.add(key);
      rows.push(row);
    }
    address = page.next === undefined || page.next === null ? null :
                                                               new URL(page.next, address).href;
  }
  const collator = new Intl.Collator('en');
  rows.sort((a, b) => collator.compare(a[0], b[0]));
  const lines = rows.map((row) => '"' + row.join('","') + '"\r\n');
  fs.writeFileSync(out, '\uFEFF' + lines.join(''));
  console.error(`peer: ${rows.length} rows from ${pages} pages written to ${out}`);
}

main();
