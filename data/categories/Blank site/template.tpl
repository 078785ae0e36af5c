<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title><?cv= escape(page.title) ?> - <?cv= escape(site.name) ?></title>
<style>body{font-family:system-ui,sans-serif;max-width:50em;margin:2em auto;padding:0 1em;line-height:1.6;color:#222}nav ul{list-style:none;padding:0;display:flex;flex-wrap:wrap;gap:1em}</style>
</head>
<body>
<header><strong><?cv= escape(site.name) ?></strong></header>
<nav><?cv= menu(1) ?></nav>
<main>
<h1><?cv= escape(page.title) ?></h1>
<?cv= page.content ?>
</main>
</body>
</html>
