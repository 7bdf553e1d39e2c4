# The JSON of a manifest (similarity_blocks.R), read and written here so
# that the package needs no other: objects, arrays, strings, numbers, true,
# false and null, with Python's Infinity, -Infinity and NaN, which its json
# module writes for a min_weight of inf.

# The value of the JSON text: an object as a named list, an array as a
# list, a number as a double. refuse(fault) stops the caller.
json_value <- function(text, refuse) {
  pattern <- '"(?:[^"\\\\]|\\\\.)*"|-?Infinity|NaN|-?[0-9][0-9.eE+-]*|true|false|null|[][{}:,]'
  found <- gregexpr(pattern, text, perl = TRUE)
  tokens <- regmatches(text, found)[[1]]
  if (!length(tokens) || grepl("[^[:space:]]", paste(regmatches(text, found, invert = TRUE)[[1]], collapse = "")))
    refuse("is not JSON")
  at <- 0L
  take <- function() {
    at <<- at + 1L
    if (at > length(tokens)) refuse("is not JSON: it ends early")
    tokens[at]
  }
  expect <- function(token) if (take() != token) refuse(sprintf("is not JSON: %s expected", token))
  items <- function(close, item) {
    made <- list()
    if (tokens[at + 1L] %in% close) { take(); return(made) }
    repeat {
      made <- item(made)
      separator <- take()
      if (separator == close) return(made)
      if (separator != ",") refuse(sprintf("is not JSON: , or %s expected", close))
    }
  }
  value <- function() {
    token <- take()
    switch(token,
      "{" = items("}", function(made) {
        key <- value()
        if (!is.character(key)) refuse("is not JSON: a key is not a string")
        expect(":")
        made[key] <- list(value())
        made
      }),
      "[" = items("]", function(made) c(made, list(value()))),
      "true" = TRUE, "false" = FALSE, "null" = NULL,
      "Infinity" = Inf, "-Infinity" = -Inf, "NaN" = NaN,
      if (startsWith(token, '"')) json_string(token)
      else if (!is.na(number <- suppressWarnings(as.numeric(token)))) number
      else refuse(sprintf("is not JSON: %s", token)))
  }
  made <- value()
  if (at != length(tokens)) refuse("is not JSON: text follows its value")
  made
}

# A quoted JSON string's text, its escapes undone.
json_string <- function(token) {
  text <- substr(token, 2L, nchar(token) - 1L)
  if (!grepl("\\", text, fixed = TRUE)) return(text)
  escapes <- gregexpr("\\\\(u[0-9a-fA-F]{4}|.)", text, perl = TRUE)
  regmatches(text, escapes) <- list(vapply(regmatches(text, escapes)[[1]], function(escape) {
    kind <- substr(escape, 2L, 2L)
    if (kind == "u") return(intToUtf8(strtoi(substr(escape, 3L, 6L), 16L)))
    simple <- c(b = "\b", f = "\f", n = "\n", r = "\r", t = "\t")
    if (kind %in% names(simple)) simple[[kind]] else kind
  }, ""))
  text
}

# JSON for a string, a whole number (exact up to 2^53, without an
# exponent), or a double as Python writes it (17 digits; Infinity).
json_text <- function(value) {
  if (is.character(value)) {
    escaped <- gsub("([\"\\\\])", "\\\\\\1", value)
    return(paste0('"', gsub("[[:cntrl:]]", "", escaped), '"'))
  }
  if (is.infinite(value)) return(if (value > 0) "Infinity" else "-Infinity")
  if (value == trunc(value) && abs(value) < 2^53) return(sprintf("%.0f", value))
  sprintf("%.17g", value)
}

# A JSON object of fields already written as JSON, one a line.
json_object <- function(fields, indent = "") {
  inner <- paste0(indent, " ")
  paste0("{\n", paste0(inner, json_text(names(fields)), ": ", unlist(fields), collapse = ",\n"), "\n", indent, "}")
}
