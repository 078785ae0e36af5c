<?cv
-- Settings arrive as the user typed them: only well-formed values reach the style sheet.
local ds = design or {}
local function colour(v, default)
  if type(v) == "string" and v:match("^#%x%x%x%x%x%x$") then return v end
  return default
end
local function whole(v, lo, hi, default)
  local n = math.tointeger(tonumber(v))
  if not n then return default end
  if n < lo then return lo end
  if n > hi then return hi end
  return n
end
local fonts = {
  serif = 'Georgia, "DejaVu Serif", "Times New Roman", serif',
  sans = 'system-ui, -apple-system, "Segoe UI", Roboto, "Liberation Sans", "DejaVu Sans", Arial, sans-serif',
  rounded = '"Trebuchet MS", "Gill Sans", "Verdana", "DejaVu Sans", sans-serif',
  mono = '"DejaVu Sans Mono", "Liberation Mono", Consolas, "Courier New", monospace',
}
local titlefont = fonts[ds.titlefont or ""] or fonts.rounded
local home = page.path == "index.html"
local kind = page.kind or "html"

-- Menus list what a visitor can open: the design's own folder and empty folders stay out.
local function visible(n)
  if n.kind == "folder" then
    return n.name ~= "corvane_design" and (n.url or "") ~= ""
  end
  return (n.url or "") ~= ""
end
local function state(n)
  if n.current then return ' class="current"' end
  if n.active then return ' class="active"' end
  return ""
end
local function navlist(nodes, depth)
  local out = {}
  for _, n in ipairs(nodes or {}) do
    if visible(n) then
      out[#out + 1] = "<li" .. state(n) .. '><a href="' .. n.url .. '">' .. escape(n.title ~= "" and n.title or n.name) .. "</a>"
      if depth > 1 and n.kind == "folder" and n.active then
        local sub = navlist(n.children, depth - 1)
        if sub ~= "" then out[#out + 1] = "<ul>" .. sub .. "</ul>" end
      end
      out[#out + 1] = "</li>"
    end
  end
  return table.concat(out)
end
local function homeitem()
  local title = site.root and (site.root.title or "") ~= "" and site.root.title or "Home"
  return "<li" .. (home and ' class="current"' or "") .. '><a href="' .. url("index.html") .. '">' .. escape(title) .. "</a></li>"
end
-- Site maps name every folder; a folder without a page (the design's own) has nothing to open.
local content = page.content or ""
if kind == "sitemap" then
  content = (content:gsub("<li><span>[^<]*</span></li>", ""))
end
local function crumbs()
  local list = nav.breadcrumbs or {}
  if home or #list < 2 then return "" end
  local out = {}
  for i, c in ipairs(list) do
    if i == #list then
      out[#out + 1] = '<li aria-current="page">' .. escape(c.title) .. "</li>"
    else
      out[#out + 1] = '<li><a href="' .. c.url .. '">' .. escape(c.title) .. "</a></li>"
    end
  end
  return '<nav class="crumbs" aria-label="Breadcrumb"><ol>' .. table.concat(out) .. "</ol></nav>"
end
local function pager()
  local parts = page.parts or {}
  if kind == "album" or #parts < 2 then return "" end
  local out = {}
  if (page.prev or "") ~= "" then out[#out + 1] = '<a class="prev" href="' .. page.prev .. '">&larr; Previous</a>' end
  if kind == "photo" then
    local album = page.folder and page.folder.url or ""
    if album ~= "" then out[#out + 1] = '<a class="up" href="' .. album .. '">All photos</a>' end
  else
    for i, p in ipairs(parts) do
      if p.current then
        out[#out + 1] = '<span class="current">' .. i .. "</span>"
      else
        out[#out + 1] = '<a href="' .. p.url .. '" title="' .. escape(p.title or "") .. '">' .. i .. "</a>"
      end
    end
  end
  if (page.next or "") ~= "" then out[#out + 1] = '<a class="next" href="' .. page.next .. '">Next &rarr;</a>' end
  return '<nav class="pager" aria-label="Pages">' .. table.concat(out, " ") .. "</nav>"
end
?><!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title><?cv if home then ?><?cv= escape(site.name) ?><?cv else ?><?cv= escape(page.title) ?> - <?cv= escape(site.name) ?><?cv end ?></title>
<?cv if (page.description or "") ~= "" then ?><meta name="description" content="<?cv= escape(page.description) ?>">
<?cv end ?><?cv if (page.keywords or "") ~= "" then ?><meta name="keywords" content="<?cv= escape(page.keywords) ?>">
<?cv end ?><link rel="stylesheet" href="<?cv= url("corvane_design/style.css") ?>">
<link rel="icon" href="<?cv= url("corvane_design/logo.png") ?>">
<?cv
local accent = colour(ds.accent, "#3f8a3c")
local sidebar = colour(ds.sidebar, "#eef5e8")
local textcolour = colour(ds.textcolour, "#243024")
local depth = ds.subpages == "no" and 1 or 2
?>
<style>:root{--accent:<?cv= accent ?>;--link:<?cv= accent ?>;--side:<?cv= sidebar ?>;--text:<?cv= textcolour ?>;--title-font:<?cv= titlefont ?>}</style>
</head>
<body class="page-<?cv= kind ?><?cv if home then ?> home<?cv end ?>">
<a class="skip" href="#content">Skip to the content</a>
<div class="frame">
<aside class="side">
<a class="brand" href="<?cv= url("index.html") ?>"><img src="<?cv= url("corvane_design/logo.png") ?>" alt="" width="44" height="44"><span><?cv= escape(site.name) ?></span></a>
<?cv if (site.description or "") ~= "" then ?><p class="tagline"><?cv= escape(site.description) ?></p><?cv end ?>
<nav class="sidenav" aria-label="Main"><ul><?cv= homeitem() .. navlist(nav.menu, depth) ?></ul></nav>
<?cv if (ds.sidenote or "") ~= "" then ?><p class="sidenote"><?cv= escape(ds.sidenote) ?></p><?cv end ?>
</aside>
<main id="content" class="main">
<div class="banner"></div>
<article class="body">
<?cv= crumbs() ?>
<h1><?cv= escape(page.title) ?></h1>
<?cv= content ?>
<?cv= pager() ?>
</article>
<footer class="footer">&copy; <?cv= date("%Y") ?> <?cv= escape(site.name) ?></footer>
</main>
</div>
</body>
</html>
