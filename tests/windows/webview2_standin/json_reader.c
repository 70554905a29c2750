// A small JSON reader for the control connection's commands: one flat object per line whose
// members are strings, numbers, true, false or null. Anything else is refused with a reason
// rather than guessed at, since a test that sends a malformed command should hear about it.

#include <stdlib.h>
#include <string.h>

#include "standin.h"

// Parsing moves one cursor forward through NUL-terminated text, with small readers that each
// consume a piece or store a reason and return false. json_read_object drives them, taking a key
// through read_string and a value through read_value in turn while it grows an array of members.
// On success the caller owns the keys and texts until json_free_object; on failure everything
// gathered so far is released. json_member then searches the parsed object, and
// json_read_whole_string reuses the string reader for text that is a single string.
typedef struct Reader {
  const char* at;
  const char* error;
} Reader;

static void skip_space(Reader* reader) {
  while (*reader->at == ' ' || *reader->at == '\t' || *reader->at == '\r' || *reader->at == '\n') {
    ++reader->at;
  }
}

// Only the first reason is kept, so a later failure cannot hide the cause. The false result lets a
// reader report and return in one statement.
static bool fail(Reader* reader, const char* why) {
  if (!reader->error) reader->error = why;
  return false;
}

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The cursor moves only once all four digits are accepted. The terminator is not a hex digit, so
// text that ends early stops the loop before anything beyond it is read.
static bool read_hex4(Reader* reader, unsigned long* value) {
  *value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_value(reader->at[i]);
    if (digit < 0) return fail(reader, "a \\u escape needs four hex digits");
    *value = *value * 16 + (unsigned long)digit;
  }
  reader->at += 4;
  return true;
}

// The first byte's high bits give the sequence length and each later byte carries six bits: 0x20AC
// takes the third branch and becomes E2 82 AC. Surrogates are not checked here, so the caller
// replaces them first.
static void put_utf8(char* out, size_t* at, unsigned long point) {
  if (point < 0x80) {
    out[(*at)++] = (char)point;
  } else if (point < 0x800) {
    out[(*at)++] = (char)(0xC0 | (point >> 6));
    out[(*at)++] = (char)(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out[(*at)++] = (char)(0xE0 | (point >> 12));
    out[(*at)++] = (char)(0x80 | ((point >> 6) & 0x3F));
    out[(*at)++] = (char)(0x80 | (point & 0x3F));
  } else {
    out[(*at)++] = (char)(0xF0 | (point >> 18));
    out[(*at)++] = (char)(0x80 | ((point >> 12) & 0x3F));
    out[(*at)++] = (char)(0x80 | ((point >> 6) & 0x3F));
    out[(*at)++] = (char)(0x80 | (point & 0x3F));
  }
}

// A string at the reader's position (on its opening quote), decoded to UTF-8. Every escape's
// UTF-8 form is no longer than the escape itself, so the raw length bounds the output.
static bool read_string(Reader* reader, char** out) {
  if (*reader->at != '"') return fail(reader, "a string was expected");
  ++reader->at;
  // A first pass finds the closing quote to size the buffer. It steps over a backslash and its
  // successor together, so an escaped quote does not end the string.
  const char* end = reader->at;
  while (*end && *end != '"') end += (*end == '\\' && end[1]) ? 2 : 1;
  if (!*end) return fail(reader, "a string is not closed");
  char* text = malloc((size_t)(end - reader->at) + 1);
  if (!text) return fail(reader, "out of memory");
  size_t at = 0;
  while (*reader->at != '"') {
    // Unsigned, because bytes of a UTF-8 sequence would be negative in a signed char and fail the
    // control character test.
    const unsigned char c = (unsigned char)*reader->at;
    if (c < 0x20) {
      free(text);
      return fail(reader, "a control character inside a string");
    }
    if (c != '\\') {
      text[at++] = (char)c;
      ++reader->at;
      continue;
    }
    const char escape = reader->at[1];
    reader->at += 2;
    switch (escape) {
      case '"': text[at++] = '"'; break;
      case '\\': text[at++] = '\\'; break;
      case '/': text[at++] = '/'; break;
      case 'b': text[at++] = '\b'; break;
      case 'f': text[at++] = '\f'; break;
      case 'n': text[at++] = '\n'; break;
      case 'r': text[at++] = '\r'; break;
      case 't': text[at++] = '\t'; break;
      case 'u': {
        unsigned long point = 0;
        if (!read_hex4(reader, &point)) {
          free(text);
          return false;
        }
        if (point >= 0xD800 && point <= 0xDBFF && reader->at[0] == '\\' && reader->at[1] == 'u') {
          Reader low_reader = {reader->at + 2, NULL};
          unsigned long low = 0;
          if (read_hex4(&low_reader, &low) && low >= 0xDC00 && low <= 0xDFFF) {
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
            reader->at = low_reader.at;
          }
        }
        // A lone surrogate cannot be UTF-8.
        if (point >= 0xD800 && point <= 0xDFFF) point = 0xFFFD;
        put_utf8(text, &at, point);
        break;
      }
      default:
        free(text);
        return fail(reader, "an unknown escape in a string");
    }
  }
  ++reader->at;
  text[at] = '\0';
  *out = text;
  return true;
}

// The scan gathers any run of number characters and leaves the grammar to strtod, which must stop
// at exactly the same place. For 1-2 the scan takes three characters but strtod stops after the 1,
// so it is refused.
static bool read_number(Reader* reader, double* value) {
  const char* start = reader->at;
  if (*reader->at == '-') ++reader->at;
  if (*reader->at < '0' || *reader->at > '9') return fail(reader, "a value was expected");
  while ((*reader->at >= '0' && *reader->at <= '9') || *reader->at == '.' || *reader->at == 'e' ||
         *reader->at == 'E' || *reader->at == '+' || *reader->at == '-') {
    ++reader->at;
  }
  char* end = NULL;
  *value = strtod(start, &end);
  if (end != reader->at) return fail(reader, "a malformed number");
  return true;
}

// A mismatch stores no error, which lets read_value try one word after another.
static bool read_word(Reader* reader, const char* word) {
  const size_t length = strlen(word);
  if (strncmp(reader->at, word, length) != 0) return false;
  reader->at += length;
  return true;
}

static bool read_value(Reader* reader, JsonMember* member) {
  skip_space(reader);
  const char c = *reader->at;
  if (c == '"') {
    member->type = JSON_STRING;
    return read_string(reader, &member->text);
  }
  if (c == '{' || c == '[') return fail(reader, "only flat objects are understood");
  if (read_word(reader, "true")) {
    member->type = JSON_BOOL;
    member->boolean = true;
    return true;
  }
  if (read_word(reader, "false")) {
    member->type = JSON_BOOL;
    member->boolean = false;
    return true;
  }
  if (read_word(reader, "null")) {
    member->type = JSON_NULL;
    return true;
  }
  // Whatever is left must be a number, so a misspelt word ends up here and is reported as "a value
  // was expected".
  member->type = JSON_NUMBER;
  return read_number(reader, &member->number);
}

// On failure *error points to a constant message that must not be freed, and the object is left
// empty. On success *error is not written.
bool json_read_object(const char* text, JsonObject* object, const char** error) {
  Reader reader = {text, NULL};
  object->members = NULL;
  object->count = 0;
  size_t capacity = 0;
  skip_space(&reader);
  if (*reader.at != '{') {
    fail(&reader, "an object was expected");
    goto failed;
  }
  ++reader.at;
  skip_space(&reader);
  if (*reader.at == '}') {
    ++reader.at;
  } else {
    for (;;) {
      if (object->count == capacity) {
        capacity = capacity ? capacity * 2 : 8;
        // The result goes to a separate pointer because a failed realloc leaves the old array
        // allocated, and the cleanup still has to free it.
        JsonMember* grown = realloc(object->members, capacity * sizeof(JsonMember));
        if (!grown) {
          fail(&reader, "out of memory");
          goto failed;
        }
        object->members = grown;
      }
      JsonMember* member = &object->members[object->count];
      // Zeroing leaves text null for members that are not strings, so json_free_object can free it
      // regardless of type.
      memset(member, 0, sizeof(*member));
      skip_space(&reader);
      if (!read_string(&reader, &member->key)) goto failed;
      // Counted as soon as the key is owned, before the value is read, so a bad value still gets
      // its key freed.
      ++object->count;
      skip_space(&reader);
      if (*reader.at != ':') {
        fail(&reader, "a ':' was expected after a key");
        goto failed;
      }
      ++reader.at;
      if (!read_value(&reader, member)) goto failed;
      skip_space(&reader);
      if (*reader.at == ',') {
        // The next round insists on a key, so a trailing comma as in {"a":1,} is refused.
        ++reader.at;
        continue;
      }
      if (*reader.at == '}') {
        ++reader.at;
        break;
      }
      fail(&reader, "a ',' or '}' was expected");
      goto failed;
    }
  }
  skip_space(&reader);
  if (*reader.at) {
    fail(&reader, "text after the object");
    goto failed;
  }
  return true;

failed:
  *error = reader.error;
  json_free_object(object);
  return false;
}

// Resetting the fields makes a second call on the same object harmless.
void json_free_object(JsonObject* object) {
  for (size_t i = 0; i < object->count; ++i) {
    free(object->members[i].key);
    free(object->members[i].text);
  }
  free(object->members);
  object->members = NULL;
  object->count = 0;
}

// Returns null when the key is absent. The result points into the object's array and dies with
// json_free_object.
const JsonMember* json_member(const JsonObject* object, const char* key) {
  // The last of repeated keys counts, as in JavaScript.
  const JsonMember* found = NULL;
  for (size_t i = 0; i < object->count; ++i) {
    if (strcmp(object->members[i].key, key) == 0) found = &object->members[i];
  }
  return found;
}

// The caller frees the result. Any failure, including text after the closing quote, gives null
// without a reason.
char* json_read_whole_string(const char* text) {
  Reader reader = {text, NULL};
  char* out = NULL;
  skip_space(&reader);
  if (!read_string(&reader, &out)) return NULL;
  skip_space(&reader);
  if (*reader.at) {
    free(out);
    return NULL;
  }
  return out;
}
