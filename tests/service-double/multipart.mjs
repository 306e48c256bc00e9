// A small multipart/form-data reader for the upload endpoints: parts with their names, file names, types and bytes.

export class MultipartError extends Error {}

// Splits a header value such as `form-data; name="a"; filename="b \"c\""` into its first word and parameters.
export function parseHeaderParameters(value) {
  const params = {};
  let i = 0;
  const skipSpace = () => {
    while (i < value.length && (value[i] === ' ' || value[i] === '\t')) i += 1;
  };
  const readUntil = (stops) => {
    const start = i;
    while (i < value.length && !stops.includes(value[i])) i += 1;
    return value.slice(start, i).trim();
  };
  skipSpace();
  const first = readUntil([';']).toLowerCase();
  while (i < value.length) {
    if (value[i] !== ';') throw new MultipartError(`unexpected "${value[i]}" in header parameters`);
    i += 1;
    skipSpace();
    if (i >= value.length) break;
    const key = readUntil(['=', ';']).toLowerCase();
    if (value[i] !== '=') throw new MultipartError(`parameter "${key}" has no value`);
    i += 1;
    skipSpace();
    let text = '';
    if (value[i] === '"') {
      i += 1;
      let closed = false;
      while (i < value.length) {
        const ch = value[i];
        if (ch === '\\' && i + 1 < value.length) {
          text += value[i + 1];
          i += 2;
        } else if (ch === '"') {
          i += 1;
          closed = true;
          break;
        } else {
          text += ch;
          i += 1;
        }
      }
      if (!closed) throw new MultipartError(`unterminated quoted value of "${key}"`);
      skipSpace();
    } else {
      text = readUntil([';']);
    }
    params[key] = text;
  }
  return { value: first, params };
}

export function boundaryOf(contentType) {
  if (typeof contentType !== 'string') throw new MultipartError('missing Content-Type');
  const { value, params } = parseHeaderParameters(contentType);
  if (value !== 'multipart/form-data') throw new MultipartError(`expected multipart/form-data, got "${value}"`);
  const boundary = params.boundary;
  if (!boundary || boundary.length > 70) throw new MultipartError('missing or overlong boundary');
  return boundary;
}

function parsePartHeaders(text) {
  const headers = [];
  for (const line of text.split('\r\n')) {
    if (line === '') continue;
    const colon = line.indexOf(':');
    if (colon <= 0) throw new MultipartError(`malformed part header line "${line}"`);
    headers.push([line.slice(0, colon).trim(), line.slice(colon + 1).trim()]);
  }
  return headers;
}

// Gives [{ name, filename, contentType, headers, data }] in body order; throws MultipartError on malformed input.
export function parseMultipart(contentType, body) {
  const boundary = boundaryOf(contentType);
  const delimiter = Buffer.from(`--${boundary}`, 'latin1');
  const nextDelimiter = Buffer.from(`\r\n--${boundary}`, 'latin1');
  let pos;
  if (body.subarray(0, delimiter.length).equals(delimiter)) {
    pos = delimiter.length;
  } else {
    const found = body.indexOf(nextDelimiter);
    if (found < 0) throw new MultipartError('no boundary in the body');
    pos = found + nextDelimiter.length;
  }
  const parts = [];
  for (;;) {
    if (body.subarray(pos, pos + 2).toString('latin1') === '--') return parts;
    while (body[pos] === 0x20 || body[pos] === 0x09) pos += 1;
    if (body.subarray(pos, pos + 2).toString('latin1') !== '\r\n') {
      throw new MultipartError('boundary line not followed by CRLF');
    }
    pos += 2;
    let headerText = '';
    let dataStart;
    if (body.subarray(pos, pos + 2).toString('latin1') === '\r\n') {
      dataStart = pos + 2;
    } else {
      const headerEnd = body.indexOf('\r\n\r\n', pos, 'latin1');
      if (headerEnd < 0) throw new MultipartError('part headers not terminated');
      headerText = body.subarray(pos, headerEnd).toString('utf8');
      dataStart = headerEnd + 4;
    }
    const dataEnd = body.indexOf(nextDelimiter, dataStart);
    if (dataEnd < 0) throw new MultipartError('part not terminated by a boundary');
    const headers = parsePartHeaders(headerText);
    const header = (name) => headers.find(([key]) => key.toLowerCase() === name)?.[1];
    const disposition = header('content-disposition');
    if (disposition === undefined) throw new MultipartError('part without Content-Disposition');
    const { value, params } = parseHeaderParameters(disposition);
    if (value !== 'form-data' || params.name === undefined) {
      throw new MultipartError('Content-Disposition is not form-data with a name');
    }
    parts.push({
      name: params.name,
      filename: params.filename,
      contentType: header('content-type'),
      headers,
      data: body.subarray(dataStart, dataEnd),
    });
    pos = dataEnd + nextDelimiter.length;
  }
}
